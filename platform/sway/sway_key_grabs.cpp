/*
 * Binds hot keys by sending sway run-time bindsym commands, and turns the binding events that come
 * back into calls of press_. Before a combination is bound, configBinds() reads sway's
 * configuration, included files too, and bind() backs off when the combination is already there or
 * cannot be checked. Accepted bindings are kept in bindings_, whose command text is what
 * handleEvent() matches an event against. That list also drives unbind(), unbindAll() and
 * bindAgain(), so it has to follow what sway holds.
 */
#include "platform/sway/sway_key_grabs.h"

#include "common/log.h"
#include "platform/sway/bindings.h"
#include "platform/sway/sway_commands.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace vantorel::sway {

// The last line counts from digit1, so it needs the digit keys to be consecutive in Key: the key
// two places after digit1 gives 2 + 1, that is "3".
std::string keyName(Key key) {
    if (key == Key::space)
        return "space";
    if (key == Key::z)
        return "z";
    return std::to_string(static_cast<int>(key) - static_cast<int>(Key::digit1) + 1);
}

std::string swayModifiers(Modifiers modifiers) {
    std::string out;
    if (has(modifiers, Modifiers::control))
        out += "Ctrl+";
    if (has(modifiers, Modifiers::shift))
        out += "Shift+";
    if (has(modifiers, Modifiers::alt))
        out += "Mod1+";
    if (has(modifiers, Modifiers::super))
        out += "Mod4+";
    return out;
}

// Each level of the payload is checked for presence and type before it is read, so an unexpected
// event yields an empty string and not an exception. The payload {"change": "run", "binding":
// {"command": "nop vantorel-hotkey-3"}} gives "nop vantorel-hotkey-3".
std::string boundCommandOf(const IpcEvent& event) {
    const nlohmann::json& p = event.payload;
    if (!event.is(EventType::binding) || !p.is_object())
        return {};
    const auto change = p.find("change");
    if (change == p.end() || !change->is_string() || change->get<std::string>() != "run")
        return {};
    const auto binding = p.find("binding");
    if (binding == p.end() || !binding->is_object())
        return {};
    const auto command = binding->find("command");
    return command != binding->end() && command->is_string() ? command->get<std::string>()
                                                             : std::string();
}

namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return in ? text.str() : std::string();
}

// A /proc file of NUL-separated strings.
std::vector<std::string> nulSeparated(const std::string& path) {
    std::vector<std::string> out;
    std::istringstream in(fileText(path));
    // The NUL that ends the last string adds no empty item, while an empty string between two NULs
    // is kept, so argument positions stay right.
    for (std::string item; std::getline(in, item, '\0');)
        out.push_back(item);
    return out;
}

// The configuration sway runs with, as its process shows it: its environment
// and the file it read (GET_CONFIG gives the main file's text alone, without
// its path or the files it includes).
struct SwayProcess {
    std::map<std::string, std::string> environment;
    std::string configPath; // empty when not found
};

// Asks the kernel which process is at the other end of the socket and reads /proc for it.
// `configText` is the text sway reports, used to recognise its file among the candidates. When
// none matches, for instance because the file was edited after sway loaded it, configPath stays
// empty.
SwayProcess swayProcess(int socket, const std::string& configText) {
    SwayProcess sway;
    ucred peer{};
    socklen_t length = sizeof peer;
    const std::string proc =
        socket > 0 && ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0
            ? "/proc/" + std::to_string(peer.pid)
            : std::string();
    std::vector<std::string> entries =
        proc.empty() ? std::vector<std::string>() : nulSeparated(proc + "/environ");
    // Where sway's environment cannot be read, this process's own stands in.
    if (entries.empty())
        for (char** e = ::environ; e && *e; ++e)
            entries.emplace_back(*e);
    // Splits at the first equals sign only, so "A=b=c" becomes A with the value "b=c"; emplace()
    // keeps the first of two equal names.
    for (const std::string& entry : entries)
        if (const auto eq = entry.find('='); eq != std::string::npos)
            sway.environment.emplace(entry.substr(0, eq), entry.substr(eq + 1));
    const auto env = [&](const char* name) {
        const auto it = sway.environment.find(name);
        return it == sway.environment.end() ? std::string() : it->second;
    };

    std::vector<std::string> candidates;
    const std::vector<std::string> args =
        proc.empty() ? std::vector<std::string>() : nulSeparated(proc + "/cmdline");
    // Starts at 1 to skip the program name. The path may be the next argument, follow "--config="
    // (nine characters, hence substr(9)) or be joined to "-c", as in "-c/etc/x".
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string path;
        if ((args[i] == "-c" || args[i] == "--config") && i + 1 < args.size())
            path = args[i + 1];
        else if (args[i].starts_with("--config="))
            path = args[i].substr(9);
        else if (args[i].starts_with("-c") && args[i].size() > 2 && args[i][1] == 'c')
            path = args[i].substr(2);
        if (path.empty())
            continue;
        // A relative path counts from sway's working directory, not ours; if that link cannot be
        // read, the candidate is dropped.
        if (path.front() != '/') {
            std::error_code ec;
            const auto cwd = std::filesystem::read_symlink(proc + "/cwd", ec);
            path = ec ? std::string() : (cwd / path).string();
        }
        if (!path.empty())
            candidates.push_back(path);
    }
    // sway's own search, where it was given none.
    const std::string home = env("HOME");
    const std::string configHome =
        env("XDG_CONFIG_HOME").empty() ? home + "/.config" : env("XDG_CONFIG_HOME");
    for (const std::string& path : {home + "/.sway/config", configHome + "/sway/config",
                                    home + "/.i3/config", configHome + "/i3/config",
                                    std::string("/etc/sway/config"), std::string("/etc/i3/config")})
        candidates.push_back(path);
    // The file whose text sway reports is the one it read.
    for (const std::string& path : candidates)
        if (fileText(path) == configText) {
            sway.configPath = path;
            break;
        }
    return sway;
}

} // namespace

// Gives true when bound, false when free, and nothing when the combination does not parse or
// sway's answer is unusable. Callers must not take nothing for free; bind() and bindAgain() both
// leave such a combination unbound.
std::optional<bool> configBinds(SwayConnection& conn, const std::string& combination) {
    const auto wanted = parseCombination(combination);
    const auto answer = conn.request(MessageType::getConfig);
    if (!wanted || !answer || !answer.value().is_object())
        return std::nullopt;
    const auto config = answer.value().find("config");
    if (config == answer.value().end() || !config->is_string())
        return std::nullopt;
    const std::string text = config->get<std::string>();
    // A binding in a file the configuration includes is the user's as much.
    const SwayProcess sway = swayProcess(conn.descriptor(), text);
    std::set<std::string> alreadyRead;
    if (!sway.configPath.empty())
        alreadyRead.insert(sway.configPath);
    // The lambda refers to locals, so it must not outlive this call; one alreadyRead set, seeded
    // with the main file, serves all its calls.
    const IncludeReader includes = [&](const std::string& pattern, const std::string& from) {
        return readIncludedFiles(pattern, from, sway.environment, alreadyRead);
    };
    const auto slash = sway.configPath.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : sway.configPath.substr(0, slash);
    return boundCombinations(text, includes, folder).contains(*wanted);
}

bool isReload(const IpcEvent& event) {
    const nlohmann::json& p = event.payload;
    if (!event.is(EventType::workspace) || !p.is_object())
        return false;
    const auto change = p.find("change");
    return change != p.end() && change->is_string() && change->get<std::string>() == "reload";
}

// Each binding keeps its command and id, so handleEvent() recognises its presses as before. One
// that is taken, cannot be checked or is refused is left out of `kept` and so forgotten: a later
// unbind() of its id does nothing.
void SwayKeyGrabs::bindAgain() {
    std::vector<Binding> kept;
    for (Binding& binding : bindings_) {
        const std::optional<bool> taken = configBinds(conn_, binding.combination);
        if (!taken || *taken) {
            Log::general.error("hotkey: after sway reloaded its configuration, " +
                               binding.combination +
                               (taken ? " is bound there and stays the user's"
                                      : " cannot be checked and stays unbound"));
            continue;
        }
        const Status<std::string> bound =
            runCommands(conn_, "bindsym --no-repeat " + binding.combination + " " +
                                   sway::quoted(binding.command));
        if (!bound) {
            Log::general.error("hotkey: sway refused to bind " + binding.combination +
                               " again: " + bound.error());
            continue;
        }
        kept.push_back(std::move(binding));
    }
    // Has to come before the assignment below: bindings_ still has its old size, though elements
    // were moved out of it, so one lost shortcut of three logs "2 of 3".
    Log::general.info("hotkey: sway reloaded its configuration; " + std::to_string(kept.size()) +
                      " of " + std::to_string(bindings_.size()) + " shortcuts bound again");
    bindings_ = std::move(kept);
}

// The configuration is checked before unbind(id), so a combination that is taken or cannot be
// checked leaves the id's earlier binding in place. When sway refuses the new one, the earlier is
// already gone and the id has none.
Status<BindFailure> SwayKeyGrabs::bind(std::uint32_t id, const KeyCombination& keys) {
    const std::string combination = swayModifiers(keys.modifiers) + keyName(keys.key);
    // The user's own binding wins: ours would silently replace it.
    const std::optional<bool> taken = configBinds(conn_, combination);
    if (!taken)
        return Failed{BindFailure::unavailable};
    if (*taken) {
        Log::general.info("hotkey: sway's configuration binds " + combination);
        return Failed{BindFailure::taken};
    }
    unbind(id);
    // The id is part of the command, so the text differs for each id and handleEvent() can find
    // the binding from it.
    Binding binding{combination, nopCommand("vantorel-hotkey-" + std::to_string(id)), id};
    const Status<std::string> bound = runCommands(conn_, "bindsym --no-repeat " + combination +
                                                             " " + sway::quoted(binding.command));
    if (!bound) {
        Log::general.error("hotkey: sway refused to bind " + combination + ": " + bound.error());
        return Failed{BindFailure::refused};
    }
    bindings_.push_back(std::move(binding));
    return Unit{};
}

bool SwayKeyGrabs::handleEvent(const IpcEvent& event) {
    if (!press_)
        return false;
    const std::string command = boundCommandOf(event);
    if (command.empty())
        return false;
    for (const Binding& binding : bindings_) {
        // Returns right after the callback, so the loop does not go on over bindings_ if the
        // callback bound or unbound something.
        if (binding.command == command) {
            press_(binding.id);
            return true;
        }
    }
    return false;
}

void SwayKeyGrabs::remove(const Binding& binding) {
    if (const Status<std::string> gone =
            runCommands(conn_, "unbindsym --no-repeat " + binding.combination);
        !gone)
        Log::general.error("hotkey: cannot unbind " + binding.combination + ": " + gone.error());
}

// An id without a binding is no error: bind() calls this even for an id it sees for the first
// time.
void SwayKeyGrabs::unbind(std::uint32_t id) {
    const auto it = std::find_if(bindings_.begin(), bindings_.end(),
                                 [&](const Binding& b) { return b.id == id; });
    if (it == bindings_.end())
        return;
    remove(*it);
    bindings_.erase(it);
}

// Clearing the list lets this run twice: close() and the destructor both come here, and the later
// call sends nothing for bindings already removed.
void SwayKeyGrabs::unbindAll() {
    for (const Binding& binding : bindings_)
        remove(binding);
    bindings_.clear();
}

} // namespace vantorel::sway
