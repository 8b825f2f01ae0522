// Reading sway's configuration for the combinations it binds, and quoting
// outside text into a command: what decides whether a shortcut is taken.

#include "platform/sway/bindings.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace vantorel::sway {
namespace {

// value() throws when the combination does not parse, so a typing error in a test fails it instead
// of passing as "not bound".
bool binds(const std::string& config, const std::string& combination) {
    return boundCombinations(config).contains(parseCombination(combination).value());
}

TEST(SwayBindings, ModifierAliasesOrderAndKeyCaseAreOneCombination) {
    // Ctrl and Control, Mod1 and ALT, Space and space each name the same thing, and the order of
    // the modifiers does not matter.
    EXPECT_EQ(parseCombination("Ctrl+Mod1+Mod4+space"), parseCombination("mod4+ALT+Control+Space"));
    EXPECT_NE(parseCombination("Ctrl+Mod1+Mod4+3"), parseCombination("Ctrl+Mod1+3"));
    EXPECT_NE(parseCombination("Mod4+3"), parseCombination("Mod4+4"));
    // The first plus separates and the second is the key. "Mod4+" has nothing after its separator,
    // so it yields no combination.
    EXPECT_EQ(parseCombination("Mod4++")->key, "+");
    EXPECT_FALSE(parseCombination("Hyper+3")) << "not one of sway's modifier names";
    EXPECT_FALSE(parseCombination("Mod4+"));
}

TEST(SwayBindings, WhatTheConfigurationBindsInTheDefaultMode) {
    struct Case {
        const char* config;
        bool taken; // Ctrl+Mod1+Mod4+3
    };
    // All cases ask for Ctrl+Mod1+Mod4+3. A variable may use another: $hyper becomes
    // Ctrl+Mod1+$mod, then Ctrl+Mod1+Mod4. If $mod were replaced first in $mod2+3, the key would
    // read Mod12+3 and the binding would be missed. Closing braces must end just their own block:
    // the one after bar returns to the default mode, while the inner one in "resize" must not.
    const Case cases[] = {
        {"bindsym Ctrl+Mod1+Mod4+3 exec foot\n", true},
        {"bindsym --no-repeat --to-code Mod4+Control+Alt+3 nop\n", true},
        {"set $mod Mod4\nset $hyper Ctrl+Mod1+$mod\nbindsym $hyper+3 workspace 3\n", true},
        // $mod and $mod2 both set: the longer name wins.
        {"set $mod Mod1\nset $mod2 Ctrl+Mod1+Mod4\nbindsym $mod2+3 nop\n", true},
        {"bindsym {\n  Ctrl+Mod1+Mod4+3 nop\n}\n", true},
        {"set $mod Mod4\nbindsym {\n  $mod+Ctrl+Mod1+3 nop\n}\n", true},
        {"bindsym Ctrl+Mod1+Mod4+3 \\\n    exec foot\n", true},
        {"mode \"default\" {\n bindsym Ctrl+Mod1+Mod4+3 nop\n}\n", true},
        {"mode \"resize\" {\n bindsym Ctrl+Mod1+Mod4+3 nop\n}\n", false},
        {"mode \"resize\" {\n bindsym {\n  Ctrl+Mod1+Mod4+3 nop\n }\n}\nbindsym Mod4+3 nop\n",
         false},
        {"# bindsym Ctrl+Mod1+Mod4+3 nop\n", false},
        {"bindsym Ctrl+Mod4+3 nop\nbindsym Ctrl+Mod1+Mod4+Shift+3 nop\n", false},
        {"bindcode Ctrl+Mod1+Mod4+12 nop\n", false},
        {"bar {\n  status_command date\n}\nbindsym Ctrl+Mod1+Mod4+3 nop\n", true},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(binds(c.config, "Ctrl+Mod1+Mod4+3"), c.taken) << c.config;
}

TEST(SwayBindings, MouseBindingsCountWithTheirFlags) {
    // Flags are skipped before the combination is read, and a mouse button stands where a key
    // would. The modifiers must match in full, so Mod4+button1 does not take Shift+Mod4+button1.
    EXPECT_TRUE(
        binds("bindsym --border --whole-window Shift+Mod4+button1 nop\n", "Shift+Mod4+button1"));
    EXPECT_FALSE(binds("bindsym Mod4+button1 nop\n", "Shift+Mod4+button1"));
}

TEST(SwayBindings, QuotingKeepsTitlesInsideOneArgument) {
    EXPECT_EQ(quoted("Vantorel Grid"), "\"Vantorel Grid\"");
    // Unescaped, the quote after a would end the argument and kill would run as a command of its
    // own.
    EXPECT_EQ(quoted("a\"] kill; [title=\"b"), "\"a\\\"] kill; [title=\\\"b\"");
    // The backslash is doubled, or it would be read as the escape of whatever follows it.
    EXPECT_EQ(quoted("back\\slash"), "\"back\\\\slash\"");
    EXPECT_EQ(quoted(""), "\"\"");
}

// A binding in a file the configuration includes is the user's too: found where the include
// stands (variables set before it hold), relative to the including file's folder.
TEST(SwayBindings, IncludedFilesAreReadWhereTheIncludeStands) {
    // Records each request in order, so the test can check the expanded pattern and the folder it
    // is resolved from.
    std::vector<std::pair<std::string, std::string>> asked;
    // Stands in for the disk. user.conf binds $hyper+3 but gets $hyper from the file it includes
    // on the line before, so the binding is found only if that file is read at once and its
    // variables carry over to the including file.
    const IncludeReader includes = [&](const std::string& pattern, const std::string& from) {
        asked.emplace_back(pattern, from);
        if (pattern == "keys/*.conf")
            return std::vector<IncludedFile>{
                {from + "/keys/user.conf", "include more\nbindsym $hyper+3 exec foot\n"}};
        if (pattern == "more")
            return std::vector<IncludedFile>{{from + "/more", "set $hyper Ctrl+Mod1+Mod4\n"}};
        return std::vector<IncludedFile>{};
    };
    const auto bound =
        boundCombinations("set $dir keys\ninclude $dir/*.conf\n", includes, "/home/u/.config/sway");
    EXPECT_TRUE(bound.contains(*parseCombination("Ctrl+Mod1+Mod4+3")));
    EXPECT_EQ(asked,
              (std::vector<std::pair<std::string, std::string>>{
                  {"keys/*.conf", "/home/u/.config/sway"}, {"more", "/home/u/.config/sway/keys"}}));
    // A file that includes itself is read to a bound, not forever.
    const IncludeReader loop = [](const std::string&, const std::string&) {
        return std::vector<IncludedFile>{{"/c/self", "include self\n"}};
    };
    // Returning at all is the main check here; the text binds nothing, so the result is empty.
    EXPECT_TRUE(boundCombinations("include self\n", loop, "/c").empty());
}

TEST(SwayBindings, AnIncludeNamesFilesAsSwayReadsThem) {
    test::TempDir dir("vantorel-bindings");
    const std::string root = dir.path().string();
    std::filesystem::create_directories(dir.path() / "sway" / "config.d");
    std::ofstream(dir.path() / "sway" / "config.d" / "a.conf") << "a";
    std::ofstream(dir.path() / "sway" / "config.d" / "b.conf") << "b";
    std::ofstream(dir.path() / "sway" / "other") << "o";
    // Variables and the home folder come from this map, which keeps the test independent of the
    // real environment.
    const std::map<std::string, std::string> env = {{"HOME", root}, {"CONF", root + "/sway"}};
    const auto paths = [](const std::vector<IncludedFile>& files) {
        std::vector<std::string> out;
        for (const IncludedFile& f : files)
            out.push_back(f.path + "=" + f.text);
        return out;
    };
    // Shared by the calls below: a file whose path is already in it is not returned again.
    std::set<std::string> read;
    EXPECT_EQ(paths(readIncludedFiles("config.d/*.conf", root + "/sway", env, read)),
              (std::vector<std::string>{root + "/sway/config.d/a.conf=a",
                                        root + "/sway/config.d/b.conf=b"}));
    EXPECT_TRUE(readIncludedFiles("config.d/a.conf", root + "/sway", env, read).empty())
        << "read once";
    EXPECT_EQ(paths(readIncludedFiles("~/sway/other", "/elsewhere", env, read)),
              (std::vector<std::string>{root + "/sway/other=o"}));
    // Needed because the call above has read sway/other; without the clear, the next pattern would
    // match it and still return nothing.
    read.clear();
    EXPECT_EQ(paths(readIncludedFiles("${CONF}/oth*", "", env, read)),
              (std::vector<std::string>{root + "/sway/other=o"}));
    EXPECT_TRUE(readIncludedFiles("other", "", env, read).empty()) << "relative to nothing known";
    // The variable expands, but no file of that name exists, which gives an empty result and not
    // an error.
    EXPECT_TRUE(readIncludedFiles("$CONF/none", "", env, read).empty());
}

} // namespace
} // namespace vantorel::sway
