/*
 * Runs a headless sway in a temporary home and drives it through swaymsg, with foot terminals as
 * windows. start() writes the config, spawns sway, waits until its socket answers and only then
 * adds both socket names to env_, which later clients inherit. Questions are answered from sway's
 * JSON tree; changes go through command() and are then polled for with waitFor(). Clients belong
 * to children_, and shutdown() stops them before sway.
 */
#include "sway_desktop.h"

#include "common/fd.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace vantorel::test {

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr auto kStartTimeout = 15s;
constexpr auto kWindowTimeout = 10s;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("SwayDesktop: " + what);
}

// sway refuses to run as root: as root, sway and its clients run as nobody; as anyone else,
// as that user.
bool runningAsRoot() {
    return geteuid() == 0;
}

// As root, {"foot"} becomes setpriv with its three options, then "foot". setpriv replaces itself
// with the program, so the spawned pid is the program's own; the socket name in start() and
// conOfPid() depend on that.
std::vector<std::string> asNobody(std::vector<std::string> argv) {
    if (!runningAsRoot())
        return argv;
    std::vector<std::string> out{"setpriv", "--reuid=" + std::to_string(kNobody),
                                 "--regid=" + std::to_string(kNogroup), "--clear-groups"};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

// Visits a node before its children. sway lists floating windows apart from tiled ones, so both
// keys must be followed to reach every window.
void walk(const nlohmann::json& node, const std::function<void(const nlohmann::json&)>& visit) {
    visit(node);
    for (const char* key : {"nodes", "floating_nodes"})
        if (node.contains(key))
            for (const auto& child : node[key])
                walk(child, visit);
}

} // namespace

std::optional<std::string> SwayDesktop::unavailable() {
    for (const char* program : {"sway", "swaymsg", "foot", "setpriv"})
        if (!onPath(program))
            return std::string(program) + " is not installed (scripts/install-deps.sh installs it)";
    return std::nullopt;
}

SwayDesktop::SwayDesktop(Options options) : options_(std::move(options)) {
    // start() divides by the number of workspaces. Nothing runs yet, so this may throw without a
    // shutdown().
    if (options_.outputs < 1 || options_.workspaces < 1)
        throw std::invalid_argument("SwayDesktop: outputs and workspaces must be at least 1");
    try {
        start();
    } catch (...) {
        shutdown();
        throw;
    }
}

SwayDesktop::~SwayDesktop() {
    shutdown();
}

void SwayDesktop::start() {
    if (auto why = unavailable())
        fail(*why);
    // sway, running as nobody, reads its config from here and writes its sockets below.
    fs::permissions(home_.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    runtime_ = home_.path() / "runtime";
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    // The folder is open to its owner alone, so without the new owner sway running as nobody could
    // not create its sockets there.
    if (runningAsRoot() && chown(runtime_.c_str(), kNobody, kNogroup) != 0)
        throw std::system_error(errno, std::generic_category(), "chown " + runtime_.string());

    {
        std::ofstream conf(home_.path() / "sway.conf");
        conf << "xwayland disable\n"
                "focus_follows_mouse no\n"
                "default_border normal\n";
        // Spreads the workspaces over the outputs in even runs by integer division. With 2 outputs
        // and 4 workspaces, 1 and 2 give 0 + 1 and go to HEADLESS-1, 3 and 4 give 1 + 1 and go to
        // HEADLESS-2.
        for (int n = 1; n <= options_.workspaces; ++n)
            conf << "workspace " << n << " output HEADLESS-"
                 << ((n - 1) * options_.outputs / options_.workspaces) + 1 << "\n";
        for (const std::string& line : options_.extraConfig)
            conf << line << "\n";
    }
    // Set explicitly because the umask may have kept the file from being readable by nobody.
    fs::permissions(home_.path() / "sway.conf", fs::perms::owner_read | fs::perms::owner_write |
                                                    fs::perms::group_read | fs::perms::others_read);
    for (const auto& [name, text] : options_.configFiles) {
        std::ofstream(home_.path() / name) << text;
        fs::permissions(home_.path() / name, fs::perms::owner_read | fs::perms::owner_write |
                                                 fs::perms::group_read | fs::perms::others_read);
    }

    std::vector<std::string> vars = {"HOME=" + runtime_.string(),
                                     "XDG_RUNTIME_DIR=" + runtime_.string(),
                                     "XDG_CONFIG_HOME=" + (runtime_ / ".config").string()};
    // A bare name removes the variable, so no client can end up on the desktop or bus the tests
    // were started from.
    for (const char* drop : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "SWAYSOCK",
                             "DBUS_SESSION_BUS_ADDRESS", "I3SOCK"})
        vars.emplace_back(drop);
    env_ = withEnv(currentEnv(), vars);

    {
        Fd devNull{openFile("/dev/null", O_RDONLY)};
        Fd log{openFile(home_.path() / "sway.log", O_WRONLY | O_CREAT | O_APPEND)};
        // The WLR_ settings go to sway alone and stay out of env_. The output count here must
        // cover the HEADLESS- numbers used in the config.
        swayPid_ = spawnProcess(
            asNobody({"sway", "-c", (home_.path() / "sway.conf").string()}),
            withEnv(env_,
                    {"WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1",
                     "WLR_HEADLESS_OUTPUTS=" + std::to_string(options_.outputs)}),
            {{0, devNull.get()}, {1, log.get()}, {2, log.get()}});
    }

    // The sockets carry sway's pid; ready once swaymsg gets an answer through them.
    const uid_t swayUid = runningAsRoot() ? kNobody : geteuid();
    // For uid 1000 and pid 4242 this is `sway-ipc.1000.4242.sock`.
    const std::string ipcName =
        "sway-ipc." + std::to_string(swayUid) + "." + std::to_string(swayPid_) + ".sock";
    auto ready = waitFor(
        [&] {
            // A zero time-out only looks, but it reaps sway if it has ended. The pid must then be
            // dropped, or shutdown() would try to stop a process that is gone.
            if (waitProcess(swayPid_, 0ms)) {
                swayPid_ = -1;
                fail("sway ended at start:\n" + readFile(home_.path() / "sway.log"));
            }
            std::error_code ec;
            if (!fs::exists(runtime_ / ipcName, ec))
                return false;
            // sway picks its display name itself, so it is read from the folder; the `.lock` file
            // beside the socket is not a display.
            for (const auto& entry : fs::directory_iterator(runtime_, ec)) {
                const std::string name = entry.path().filename().string();
                if (name.starts_with("wayland-") && !name.ends_with(".lock"))
                    waylandDisplay_ = name;
            }
            if (waylandDisplay_.empty())
                return false;
            swaySocket_ = (runtime_ / ipcName).string();
            return runCapture({"swaymsg", "-s", swaySocket_, "-t", "get_version"}, 2s).status == 0;
        },
        kStartTimeout);
    if (!ready)
        fail("sway did not answer: " + ready.message() + "\n" +
             readFile(home_.path() / "sway.log"));
    env_ = withEnv(env_, {"SWAYSOCK=" + swaySocket_, "WAYLAND_DISPLAY=" + waylandDisplay_});

    // sway removes an empty workspace once it loses focus, so a window on each keeps them all in
    // existence. This needs the finished env_, as the terminals connect through it.
    for (int n = 1; n <= options_.workspaces; ++n)
        initial_.push_back(openWindow("ws " + std::to_string(n), n));
    command("workspace number 1");
}

// The clients go first, while their compositor still runs. Errors from stopping sway are swallowed
// because the destructor calls this too.
void SwayDesktop::shutdown() {
    children_.stopAll();
    if (swayPid_ > 0) {
        try {
            stopProcess(swayPid_);
        } catch (const std::exception&) {
        }
    }
    swayPid_ = -1;
}

nlohmann::json SwayDesktop::swaymsg(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"swaymsg", "-r", "-s", swaySocket_};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = runCapture(argv, 10s);
    nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    // When sway refuses a command, swaymsg exits with an error yet still prints an array of
    // results. That array is passed on so command() can name the refused command.
    if (j.is_discarded() || (r.status != 0 && !j.is_array()))
        fail("swaymsg failed (" + std::to_string(r.status) + "): " + r.out + r.err);
    return j;
}

// Several commands may be joined with semicolons, and sway answers with one result for each. Those
// before a refused one may already have taken effect.
void SwayDesktop::command(const std::string& commands) {
    const nlohmann::json answer = swaymsg({commands});
    for (const auto& result : answer)
        if (!result.value("success", false))
            fail("sway refused \"" + commands + "\": " + result.dump());
}

nlohmann::json SwayDesktop::tree() {
    return swaymsg({"-t", "get_tree"});
}

nlohmann::json SwayDesktop::workspaces() {
    return swaymsg({"-t", "get_workspaces"});
}

nlohmann::json SwayDesktop::outputs() {
    return swaymsg({"-t", "get_outputs"});
}

// Gives a null value when no node has the id, which closeWindow() takes as the sign that the
// window is gone.
nlohmann::json SwayDesktop::node(uint32_t id) {
    nlohmann::json found;
    walk(tree(), [&](const nlohmann::json& n) {
        if (n.value("id", 0u) == id)
            found = n;
    });
    return found;
}

// An empty string means either that the window is in the scratchpad or that no node has this id.
std::string SwayDesktop::workspaceOf(uint32_t id) {
    std::string found;
    // walk() does not tell a visitor where it is, so this recursion carries the workspace's name
    // down. A window inside a container on workspace 2 still arrives with "2".
    std::function<void(const nlohmann::json&, const std::string&)> visit =
        [&](const nlohmann::json& n, const std::string& ws) {
            const std::string here = n.value("type", "") == "workspace" ? n.value("name", "") : ws;
            if (n.value("id", 0u) == id)
                found = here == "__i3_scratch" ? "" : here;
            for (const char* key : {"nodes", "floating_nodes"})
                if (n.contains(key))
                    for (const auto& child : n[key])
                        visit(child, here);
        };
    visit(tree(), "");
    return found;
}

// If a process has several windows, the last one visited wins.
std::optional<uint32_t> SwayDesktop::conOfPid(pid_t pid) {
    std::optional<uint32_t> found;
    walk(tree(), [&](const nlohmann::json& n) {
        if (n.contains("pid") && n["pid"].is_number() && n["pid"].get<pid_t>() == pid)
            found = n.value("id", 0u);
    });
    return found;
}

SwayWindow SwayDesktop::openWindow(const std::string& title, std::optional<int> workspace,
                                   const std::string& shell) {
    SwayWindow w;
    w.title = title;
    w.pid = spawn(asNobody({"foot", "-T", title, "sh", "-c", shell}));
    auto listed = waitFor(
        [&] {
            if (auto id = conOfPid(w.pid)) {
                w.id = *id;
                return true;
            }
            // This reaps the process without going through children_, so it must be forgotten
            // there, or the final stopAll() would include a pid that is already reaped.
            if (auto status = waitProcess(w.pid, 0ms)) {
                children_.forget(w.pid);
                fail("foot ended (" + std::to_string(exitCode(*status)) + ") before its window");
            }
            return false;
        },
        kWindowTimeout);
    if (!listed)
        fail("sway does not list the window \"" + title + "\": " + listed.message());
    if (workspace) {
        const std::string name = std::to_string(*workspace);
        // Addressed by con_id because titles can repeat. Without a workspace argument the window
        // stays where sway put it.
        command("[con_id=" + std::to_string(w.id) + "] move container to workspace number " + name);
        if (!waitFor([&] { return workspaceOf(w.id) == name; }, kWindowTimeout))
            fail("window \"" + title + "\" did not reach workspace " + name);
    }
    return w;
}

// The process ending is not enough: sway may list the window a little longer, so this waits until
// its node is gone. The pid must come from this desktop's spawn().
void SwayDesktop::closeWindow(const SwayWindow& window) {
    stop(window.pid);
    if (!waitFor([&] { return node(window.id).is_null(); }, kWindowTimeout))
        fail("sway still lists the closed window \"" + window.title + "\"");
}

RunResult SwayDesktop::runCapture(const std::vector<std::string>& argv,
                                  std::chrono::milliseconds timeout,
                                  const std::vector<std::string>& extraEnv) {
    // The full qualification is needed: inside the class the plain name finds this member, not the
    // free function.
    return vantorel::test::runCapture(argv, withEnv(env_, extraEnv), timeout);
}

// The returned pid stays with children_, so a caller that never stops it leaves that to
// shutdown(). All clients append to one log.
pid_t SwayDesktop::spawn(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnv) {
    Fd devNull{openFile("/dev/null", O_RDWR)};
    Fd log{openFile(home_.path() / "clients.log", O_WRONLY | O_CREAT | O_APPEND)};
    return children_.add(spawnProcess(argv, withEnv(env_, extraEnv),
                                      {{0, devNull.get()}, {1, log.get()}, {2, log.get()}}));
}

std::optional<int> SwayDesktop::wait(pid_t pid, std::chrono::milliseconds timeout) {
    return children_.wait(pid, timeout);
}

int SwayDesktop::stop(pid_t pid) {
    return children_.stop(pid);
}

Waited SwayDesktop::waitFor(const std::function<bool()>& condition,
                            std::chrono::milliseconds timeout, std::source_location where) {
    return waitUntil(condition, timeout, 20ms, where);
}

} // namespace vantorel::test
