#include "common/app_info.h"
#include "platform/linux/xdg_autostart.h"
#include "services/login_item.h"
#include "services/login_item_service.h"
#include "tests/fakes/fake_login_items.h"
#include "tests/fakes/fake_services.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantorel;
using test::CapturingLog;
using test::CapturingNotify;
using test::FakeLoginItemService;

TEST(LoginItemTest, ToggleUnregistersOnlyWhenEnabledAndLogsTheStatusReadAfterwards) {
    struct Case {
        LoginItemStatus before;
        LoginItemStatus afterRegister;
        int registers, unregisters;
        std::string line;
        bool enabledAfter;
    };
    const Case cases[] = {
        {LoginItemStatus::enabled, {}, 0, 1, "info general: LoginItem: unregistered", false},
        {LoginItemStatus::notRegistered, LoginItemStatus::enabled, 1, 0,
         "info general: LoginItem: registered (status=enabled)", true},
        // Still waiting for approval: registered, yet no check mark.
        {LoginItemStatus::requiresApproval, LoginItemStatus::requiresApproval, 1, 0,
         "info general: LoginItem: registered (status=requiresApproval)", false},
        {LoginItemStatus::notFound, LoginItemStatus::enabled, 1, 0,
         "info general: LoginItem: registered (status=enabled)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toString(c.before));
        CapturingLog log;
        CapturingNotify notify;
        FakeLoginItemService service;
        service.current = c.before;
        service.statusAfterRegister = c.afterRegister;
        EXPECT_EQ(LoginItem::isEnabled(), c.before == LoginItemStatus::enabled);

        LoginItem::toggle();

        EXPECT_EQ(service.registers, c.registers);
        EXPECT_EQ(service.unregisters, c.unregisters);
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
        EXPECT_TRUE(notify.bodies().empty());
        EXPECT_EQ(LoginItem::isEnabled(), c.enabledAfter);
    }
}

TEST(LoginItemTest, RefusedChangeIsLoggedAndNotifiedOnceAndChangesNothing) {
    for (const LoginItemStatus before :
         {LoginItemStatus::notRegistered, LoginItemStatus::enabled}) {
        SCOPED_TRACE(toString(before));
        CapturingLog log;
        CapturingNotify notify;
        FakeLoginItemService service;
        service.current = before;
        service.refusal = "Operation not permitted";

        LoginItem::toggle();

        EXPECT_EQ(log.lines(),
                  std::vector<std::string>{
                      "error general: LoginItem toggle failed: Operation not permitted"});
        EXPECT_EQ(notify.titles(), std::vector<std::string>{"Vantorel"});
        EXPECT_EQ(notify.bodies(), std::vector<std::string>{
                                       "Launch at Login change failed: Operation not permitted"});
        EXPECT_EQ(LoginItem::isEnabled(), before == LoginItemStatus::enabled);
    }
}

namespace {

// Undoes the entry's quoting the way a desktop reads it: string escapes first,
// then "%%", then the Exec argument quoting, failing the test on anything the
// quoting rules forbid. Returns the arguments.
std::vector<std::string> readExec(const std::string& value) {
    std::string unescaped;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char n = value[++i];
            unescaped += n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n == 's' ? ' ' : n;
        } else {
            unescaped += value[i];
        }
    }
    std::vector<std::string> args;
    std::string arg;
    bool quoted = false, inArg = false;
    for (size_t i = 0; i < unescaped.size(); ++i) {
        const char c = unescaped[i];
        if (c == '%') {
            EXPECT_EQ(unescaped.at(i + 1), '%') << "field code in " << value;
            ++i;
            arg += '%';
            inArg = true;
        } else if (quoted && c == '\\') {
            const char n = unescaped.at(++i);
            EXPECT_NE(std::string("\"`$\\").find(n), std::string::npos) << "stray \\ in " << value;
            arg += n;
        } else if (quoted && (c == '`' || c == '$')) {
            ADD_FAILURE() << "unescaped " << c << " in " << value;
        } else if (!quoted && c != ' ' &&
                   std::string("\t\n'\\><~|&;$*?#()`").find(c) != std::string::npos) {
            ADD_FAILURE() << "reserved " << c << " outside quotes in " << value;
        } else if (c == '"') {
            quoted = !quoted;
            inArg = true;
        } else if (!quoted && c == ' ') {
            if (inArg)
                args.push_back(arg);
            arg.clear();
            inArg = false;
        } else {
            arg += c;
            inArg = true;
        }
    }
    EXPECT_FALSE(quoted) << value;
    if (inArg)
        args.push_back(arg);
    return args;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh XDG_CONFIG_HOME (and HOME) under a temporary folder.
class XdgAutostartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
            if (const char* v = std::getenv(name))
                saved_.emplace_back(name, v);
        ::setenv("HOME", (root_.path() / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_.path() / "config").c_str(), 1);
        installLoginItemService(&service_);
    }
    void TearDown() override {
        installLoginItemService(nullptr);
        ::unsetenv("HOME");
        ::unsetenv("XDG_CONFIG_HOME");
        for (const auto& [name, value] : saved_)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::filesystem::path autostart() const { return root_.path() / "config" / "autostart"; }
    std::filesystem::path entry() const { return autostart() / (std::string(kAppID) + ".desktop"); }
    // The value of `key` in the written entry.
    std::string entryValue(const std::string& key) const {
        std::istringstream lines(readFile(entry()));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(key + "=", 0) == 0)
                return line.substr(key.size() + 1);
        ADD_FAILURE() << "no " << key << " in the entry";
        return {};
    }

    test::TempDir root_{"vantorel-autostart"};
    std::vector<std::pair<std::string, std::string>> saved_;
    xdg::XdgAutostart service_;
};

} // namespace

TEST_F(XdgAutostartTest, ToggleWritesOurEntryForTheRunningProgramThenRemovesIt) {
    CapturingLog log;
    CapturingNotify notify;
    EXPECT_EQ(xdg::XdgAutostart::entryPath(), entry().string());
    EXPECT_FALSE(LoginItem::isEnabled());

    LoginItem::toggle();
    ASSERT_TRUE(std::filesystem::is_regular_file(entry()));
    EXPECT_TRUE(LoginItem::isEnabled());
    EXPECT_EQ(entryValue("Type"), "Application");
    EXPECT_EQ(entryValue("Name"), "Vantorel");
    EXPECT_EQ(entryValue("X-GNOME-Autostart-enabled"), "true");
    EXPECT_EQ(readExec(entryValue("Exec")),
              std::vector<std::string>{std::filesystem::canonical("/proc/self/exe").string()});
    // Only the entry: no temporary file left next to it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(autostart()), {}), 1);

    LoginItem::toggle();
    EXPECT_FALSE(std::filesystem::exists(entry()));
    EXPECT_FALSE(LoginItem::isEnabled());
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"info general: LoginItem: registered (status=enabled)",
                                        "info general: LoginItem: unregistered"}));
    EXPECT_TRUE(notify.bodies().empty());
}

TEST_F(XdgAutostartTest, EntryCountsAsEnabledUnlessItsDesktopEntryGroupSaysHidden) {
    struct Case {
        std::string text;
        bool enabled;
    };
    const Case cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=x\n", true},
        {"[Desktop Entry]\nHidden=true\n", false},
        {"# switched off\r\n[Desktop Entry]\r\nExec=x\r\n  Hidden = True  \r\n", false},
        {"[Desktop Entry]\nHidden=false\n", true},
        {"[Desktop Entry]\nX-Hidden=true\nHiddenX=true\n", true},
        // Hidden in another group is not ours to read.
        {"[Desktop Entry]\nExec=x\n[Desktop Action quit]\nHidden=true\n", true},
        {"", true},
    };
    std::filesystem::create_directories(autostart());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::ofstream(entry()) << c.text;
        EXPECT_EQ(LoginItem::isEnabled(), c.enabled);
    }

    // A hidden entry is off, so toggling registers and replaces it.
    std::ofstream(entry()) << "[Desktop Entry]\nHidden=true\n";
    CapturingLog log;
    LoginItem::toggle();
    EXPECT_TRUE(LoginItem::isEnabled());
    EXPECT_EQ(readFile(entry()).find("Hidden"), std::string::npos);
}

TEST_F(XdgAutostartTest, FileInPlaceOfTheAutostartFolderFailsWithOneNotificationAndLogLine) {
    std::filesystem::create_directories(autostart().parent_path());
    std::ofstream(autostart()) << "not a folder";
    CapturingLog log;
    CapturingNotify notify;

    LoginItem::toggle();

    const std::string why = "could not create folder " + autostart().string() + ": Not a directory";
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"error general: LoginItem toggle failed: " + why});
    EXPECT_EQ(notify.bodies(), std::vector<std::string>{"Launch at Login change failed: " + why});
    EXPECT_FALSE(LoginItem::isEnabled());
}

TEST_F(XdgAutostartTest, ExecLineCarriesAnyPathAsOneArgument) {
    const std::string paths[] = {
        "/opt/My Apps/vantorel",
        "/tmp/a \"quoted\" 'single' dir/$HOME/`id`/x;y|z&>w<v*?#~()/vantorel",
        "/tmp/back\\slash\\\\two/100%/%f %u/vantorel",
        "/tmp/line\nbreak\tand tab/vantorel",
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const auto exec = xdg::execValue(path);
        ASSERT_TRUE(exec);
        EXPECT_EQ(exec->find_first_of("\n\t\r"), std::string::npos);
        EXPECT_EQ(readExec(*exec), std::vector<std::string>{path});

        // And the same through a written entry.
        xdg::XdgAutostart service(path);
        ASSERT_TRUE(service.registerApp());
        EXPECT_EQ(readExec(entryValue("Exec")), std::vector<std::string>{path});
        EXPECT_EQ(service.status(), LoginItemStatus::enabled);
    }
    // A control character cannot be written in an entry at all.
    EXPECT_FALSE(xdg::execValue(std::string("/tmp/bell\a/vantorel")));
    xdg::XdgAutostart bad(std::string("/tmp/esc\x1b/vantorel"));
    EXPECT_FALSE(bad.registerApp());
}

TEST_F(XdgAutostartTest, ConfigFolderFallsBackToHomeAndIgnoresRelativeValues) {
    const std::string inHome =
        (root_.path() / "home" / ".config" / "autostart" / (std::string(kAppID) + ".desktop"))
            .string();
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(xdg::XdgAutostart::entryPath(), inHome);
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(xdg::XdgAutostart::entryPath(), inHome);

    // Missing folders are made on the way.
    ASSERT_TRUE(service_.registerApp());
    EXPECT_TRUE(std::filesystem::is_regular_file(inHome));
    // Removing a missing entry is fine.
    ASSERT_TRUE(service_.unregisterApp());
    ASSERT_TRUE(service_.unregisterApp());
}
