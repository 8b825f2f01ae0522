// testwin: opens top-level windows on $DISPLAY, prints their XIDs (decimal, one a line) once the
// window manager manages them, then idles until SIGTERM/SIGINT or the X connection closes.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <string>
#include <string_view>
#include <sys/signalfd.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

namespace {

using Clock = std::chrono::steady_clock;
// How long to wait for the WM: openbox manages 1000 overlapping windows in some 10 s.
constexpr auto kManageTimeout = std::chrono::seconds(5);
// Added once per window on top of the fixed part, so one window gets 5.03 s and 1000 windows get 5
// s + 30 s = 35 s.
constexpr auto kManageTimePerWindow = std::chrono::milliseconds(30);

// The words --type accepts. internAtoms upper-cases the chosen word and appends it to
// "_NET_WM_WINDOW_TYPE_", so an entry has to be the lower-case form of a real atom suffix: "dock"
// becomes _NET_WM_WINDOW_TYPE_DOCK.
const char* const kTypes[] = {"normal",  "dialog", "utility", "dock",        "desktop",
                              "toolbar", "menu",   "splash",  "notification"};

// The defaults are what a run without options opens. parseArgs rejects zero for the sizes and the
// count, and main relies on that when it takes the last window of the list.
struct Args {
    std::string title = "testwin";
    std::string wmClass = "testwin";
    // 16 bits wide, as in the X protocol, so parseNumber refuses a size such as 70000 as out of
    // range instead of truncating it.
    uint16_t width = 300, height = 200;
    std::string type; // empty: no _NET_WM_WINDOW_TYPE
    std::optional<double> opacity;
    std::optional<uint32_t> desktop;
    bool pid = true;
    bool netName = true;  // _NET_WM_NAME besides WM_NAME
    bool hasClass = true; // WM_CLASS at all
    bool above = false;
    bool focus = false;
    uint32_t count = 1;
    std::string record;           // file that receives the windows' button events
    std::optional<uint32_t> icon; // _NET_WM_ICON in this colour (RGB)
};

// Exits with 2, which tells bad arguments from the 1 used for display and file failures. It does
// not return, so callers need no else branch after a failed check.
[[noreturn]] void usage(const std::string& error) {
    std::fprintf(stderr,
                 "testwin: %s\n"
                 "usage: testwin [--title TEXT | --title-hex HEX] [--class NAME] [--size WxH]\n"
                 "               [--type TYPE] [--opacity F] [--desktop N | --sticky] [--no-pid]\n"
                 "               [--above] [--count N] [--focus] [--no-net-name] [--no-class]\n"
                 "               [--record FILE] [--icon RRGGBB]\n",
                 error.c_str());
    std::exit(2);
}

// Succeeds only when the entire text is one number in range: "12px", "", " 5" and, for the
// unsigned fields, "-1" all fail. `out` may already be written when trailing characters cause the
// failure, so use it only after true.
template <typename T> bool parseNumber(std::string_view s, T& out) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

// Takes digits without a "0x" prefix. A single digit is accepted too, so the caller must make sure
// that it passes pairs.
bool parseNumberBase16(std::string_view s, unsigned char& out) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, 16);
    return ec == std::errc() && end == s.data() + s.size();
}

// Options apply from left to right and a later one overwrites an earlier one that sets the same
// field. Errors leave through usage(), so a returned Args has passed the checks below.
Args parseArgs(int argc, char** argv) {
    Args a;
    for (int i = 1; i < argc; ++i) {
        std::string_view opt = argv[i];
        // Consumes the next argument by advancing the loop's `i`, so a branch must call it once
        // and keep the result. The argument is taken as it is, even when it starts with dashes.
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc)
                usage(std::string(opt) + " needs a value");
            return argv[++i];
        };
        if (opt == "--title") {
            a.title = value();
        } else if (opt == "--title-hex") {
            // Any bytes, NUL included, which an argument cannot carry.
            std::string_view hex = value();
            // With an odd length the last substr() would hold one digit, which parseNumberBase16
            // accepts: "414" would silently become the bytes 0x41 and 0x04.
            if (hex.size() % 2)
                usage("bad --title-hex: " + std::string(hex));
            a.title.clear();
            for (size_t k = 0; k < hex.size(); k += 2) {
                // "4100e9" gives three bytes: 'A', NUL and 0xE9. They need not be valid UTF-8.
                unsigned char byte = 0;
                if (!parseNumberBase16(hex.substr(k, 2), byte))
                    usage("bad --title-hex: " + std::string(hex));
                a.title += static_cast<char>(byte);
            }
        } else if (opt == "--class") {
            a.wmClass = value();
        } else if (opt == "--size") {
            std::string_view v = value();
            auto x = v.find('x');
            // Splits at the first 'x': "300x200" gives 300 and 200, while "300x200x1" fails
            // because the height part "200x1" is not entirely a number.
            if (x == std::string_view::npos || !parseNumber(v.substr(0, x), a.width) ||
                !parseNumber(v.substr(x + 1), a.height) || a.width == 0 || a.height == 0)
                usage("bad --size: " + std::string(v));
        } else if (opt == "--type") {
            a.type = value();
            if (std::none_of(std::begin(kTypes), std::end(kTypes),
                             [&](const char* t) { return a.type == t; }))
                usage("unknown --type: " + a.type);
        } else if (opt == "--opacity") {
            double f;
            std::string_view v = value();
            if (!parseNumber(v, f) || f < 0 || f > 1)
                usage("bad --opacity (0..1): " + std::string(v));
            a.opacity = f;
        } else if (opt == "--desktop") {
            uint32_t d;
            std::string_view v = value();
            if (!parseNumber(v, d))
                usage("bad --desktop: " + std::string(v));
            a.desktop = d;
        } else if (opt == "--sticky") {
            // Shares the field with --desktop, so whichever comes last wins. All bits set is the
            // _NET_WM_DESKTOP value for a window shown on all desktops.
            a.desktop = 0xFFFFFFFF;
        } else if (opt == "--no-pid") {
            a.pid = false;
        } else if (opt == "--no-net-name") {
            a.netName = false;
        } else if (opt == "--no-class") {
            a.hasClass = false;
        } else if (opt == "--above") {
            a.above = true;
        } else if (opt == "--record") {
            a.record = value();
        } else if (opt == "--icon") {
            uint32_t rgb = 0;
            const std::string_view v = value();
            // The length test is needed because from_chars also takes shorter and longer numbers.
            // Six digits keep the top byte zero, which createWindow fills with the alpha value.
            auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), rgb, 16);
            if (ec != std::errc() || end != v.data() + v.size() || v.size() != 6)
                usage("bad --icon (RRGGBB): " + std::string(v));
            a.icon = rgb;
        } else if (opt == "--focus") {
            a.focus = true;
        } else if (opt == "--count") {
            std::string_view v = value();
            if (!parseNumber(v, a.count) || a.count == 0)
                usage("bad --count: " + std::string(v));
        } else {
            usage("unknown option: " + std::string(opt));
        }
    }
    return a;
}

// Filled by memcpy from the replies in internAtoms, so it may hold nothing but xcb_atom_t members,
// in the same order as the `names` array there. The last one, `type`, is the window type chosen on
// the command line.
struct Atoms {
    xcb_atom_t utf8, netWmName, wmClientMachine, netWmPid, netWmDesktop, netWmWindowType,
        netWmWindowOpacity, netWmState, netWmStateAbove, netWmStateDemandsAttention,
        netActiveWindow, netClientList, netWmIcon, type;
};

Atoms internAtoms(xcb_connection_t* c, const std::string& type) {
    // `names` keeps a pointer into this string, so it must stay alive and unchanged until the
    // requests are sent. With an empty type it goes unused and the NORMAL atom fills the slot.
    std::string typeAtom = "_NET_WM_WINDOW_TYPE_" + type;
    std::transform(typeAtom.begin(), typeAtom.end(), typeAtom.begin(), ::toupper);
    const char* names[] = {"UTF8_STRING",
                           "_NET_WM_NAME",
                           "WM_CLIENT_MACHINE",
                           "_NET_WM_PID",
                           "_NET_WM_DESKTOP",
                           "_NET_WM_WINDOW_TYPE",
                           "_NET_WM_WINDOW_OPACITY",
                           "_NET_WM_STATE",
                           "_NET_WM_STATE_ABOVE",
                           "_NET_WM_STATE_DEMANDS_ATTENTION",
                           "_NET_ACTIVE_WINDOW",
                           "_NET_CLIENT_LIST",
                           "_NET_WM_ICON",
                           type.empty() ? "_NET_WM_WINDOW_TYPE_NORMAL" : typeAtom.c_str()};
    constexpr size_t n = sizeof names / sizeof names[0];
    // Catches an atom added on one side only. Two swapped entries still compile and would mix up
    // properties, so compare the order by hand.
    static_assert(n == sizeof(Atoms) / sizeof(xcb_atom_t));
    // All requests first, then all replies: one round trip in total.
    xcb_intern_atom_cookie_t cookies[n];
    // The 0 is only_if_exists: the server creates atoms that nobody has used yet, so the
    // properties can be set on a bare server too.
    for (size_t i = 0; i < n; ++i)
        cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
    xcb_atom_t out[n];
    for (size_t i = 0; i < n; ++i) {
        auto* reply = xcb_intern_atom_reply(c, cookies[i], nullptr);
        // A failed request becomes XCB_ATOM_NONE rather than ending the program; free() accepts
        // the null reply.
        out[i] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
    }
    Atoms atoms;
    std::memcpy(&atoms, out, sizeof atoms);
    return atoms;
}

// `count` is in units of `format`, not bytes: characters for 8, 32-bit values for 32. The request
// is unchecked, so an error from the server turns up later as an event, which EventLoop::run
// prints.
void setProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
                 uint8_t format, size_t count, const void* data) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, prop, type, format,
                        static_cast<uint32_t>(count), data);
}

void setCardinal(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, uint32_t value) {
    setProperty(c, w, prop, XCB_ATOM_CARDINAL, 32, 1, &value);
}

// Queues the requests for one window and returns its id without waiting for the server. The
// properties go out before the map request, so a window manager finds them in place when it starts
// managing the window.
xcb_window_t createWindow(xcb_connection_t* c, xcb_screen_t* screen, const Args& a,
                          const Atoms& atoms, const std::string& title, const std::string& host) {
    xcb_window_t w = xcb_generate_id(c);
    // Property changes are selected at creation because main needs them twice: setting the
    // properties below yields the server timestamps for the focus request, and a changed
    // _NET_WM_STATE reveals a refusal.
    uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    if (!a.record.empty())
        mask |= XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE;
    // The values must follow the order of the bits in the value mask: the back pixel comes before
    // the event mask.
    uint32_t values[] = {screen->white_pixel, mask};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, a.width, a.height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);

    if (a.netName)
        setProperty(c, w, atoms.netWmName, atoms.utf8, 8, title.size(), title.data());
    // WM_NAME as STRING is Latin-1; like Xutf8SetWMProperties, fall back to UTF8_STRING.
    bool ascii = std::all_of(title.begin(), title.end(), [](char ch) { return ch > 0; });
    // Where char is signed, bytes from 0x80 up are negative and fail the test, and so does NUL.
    // "abc" is therefore stored as STRING, but a title with an accent or a NUL as UTF8_STRING.
    setProperty(c, w, XCB_ATOM_WM_NAME, ascii ? xcb_atom_t{XCB_ATOM_STRING} : atoms.utf8, 8,
                title.size(), title.data());
    if (a.hasClass) {
        // WM_CLASS is two NUL-terminated strings, instance and class, both set to the same name
        // here: "testwin" gives 16 bytes. The NULs are appended as characters, because a string
        // literal would end at them.
        std::string wmClass = a.wmClass + '\0' + a.wmClass + '\0';
        setProperty(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, wmClass.size(), wmClass.data());
    }
    // _NET_WM_PID only means something together with the host it is on.
    setProperty(c, w, atoms.wmClientMachine, XCB_ATOM_STRING, 8, host.size(), host.data());
    if (a.pid)
        setCardinal(c, w, atoms.netWmPid, static_cast<uint32_t>(getpid()));

    // Tells the window manager that the window accepts keyboard input and wants to start in the
    // normal state, not iconified.
    xcb_icccm_wm_hints_t hints{};
    xcb_icccm_wm_hints_set_input(&hints, 1);
    xcb_icccm_wm_hints_set_normal(&hints);
    xcb_icccm_set_wm_hints(c, w, &hints);

    // The test matters because atoms.type holds the NORMAL atom when no type was given; without it
    // the property would be set where the caller wants it absent.
    if (!a.type.empty())
        setProperty(c, w, atoms.netWmWindowType, XCB_ATOM_ATOM, 32, 1, &atoms.type);
    // Scales 0..1 to the full 32-bit range and truncates: 1 gives 0xFFFFFFFF, 0.5 gives
    // 2147483647. A double holds these integers exactly, a float would not.
    if (a.opacity)
        setCardinal(c, w, atoms.netWmWindowOpacity,
                    static_cast<uint32_t>(*a.opacity * double(0xFFFFFFFFu)));
    if (a.desktop)
        setCardinal(c, w, atoms.netWmDesktop, *a.desktop);
    // Writing the state directly works because the window is not mapped yet; once it is managed,
    // state changes have to be asked for with a client message to the root.
    if (a.above)
        setProperty(c, w, atoms.netWmState, XCB_ATOM_ATOM, 32, 1, &atoms.netWmStateAbove);
    if (a.icon) {
        // Two sizes, opaque, as applications set them.
        std::vector<uint32_t> icon;
        // Each image is its width, its height and then its pixels as ARGB, one after the other: 2
        // + 256 + 2 + 1024 = 1284 values in all. Colour 336699 becomes the pixel 0xFF336699.
        for (uint32_t side : {16u, 32u}) {
            icon.push_back(side);
            icon.push_back(side);
            icon.insert(icon.end(), side * side, 0xFF000000u | *a.icon);
        }
        setProperty(c, w, atoms.netWmIcon, XCB_ATOM_CARDINAL, 32, icon.size(), icon.data());
    }
    // Stays last, since mapping is what makes the window manager look at the window.
    xcb_map_window(c, w);
    return w;
}

// Is some client holding SubstructureRedirect on the root, i.e. is a window manager running?
bool haveWindowManager(xcb_connection_t* c, xcb_window_t root) {
    // all_event_masks combines the selections of all clients, so another client's redirect shows
    // up in it. Without a reply the answer is false.
    auto* attrs = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr);
    bool wm = attrs && (attrs->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
    std::free(attrs);
    return wm;
}

// A 32-bit property's first value; all values into `all` when given.
std::optional<uint32_t> windowProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop,
                                       xcb_atom_t type, std::vector<uint32_t>* all = nullptr) {
    // The length is counted in 32-bit units, so up to 1048576 values are read and longer
    // properties are cut off there.
    auto* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, 1 << 20), nullptr);
    std::optional<uint32_t> first;
    // A missing property is reported with format 0, which leaves `all` untouched, so callers pass
    // a fresh vector. A property of another type comes back without data and gives an empty result
    // as well.
    if (reply && reply->format == 32) {
        auto* v = static_cast<uint32_t*>(xcb_get_property_value(reply));
        // The length is in bytes; dividing by 4 turns it into a number of values.
        int n = xcb_get_property_value_length(reply) / 4;
        if (n > 0)
            first = v[0];
        if (all)
            all->assign(v, v + n);
    }
    std::free(reply);
    return first;
}

// Drives both waits in main, for management and for focus. It borrows the connection, which main
// closes.
class EventLoop {
  public:
    explicit EventLoop(xcb_connection_t* c) : c_(c) {}

    // Handles events until `done()` or the deadline. `onEvent` sees each event.
    template <typename OnEvent, typename Done>
    bool run(Clock::time_point deadline, OnEvent onEvent, Done done) {
        // Queued requests would otherwise stay in xcb's buffer while poll() waits for their
        // effects.
        xcb_flush(c_);
        while (!done()) {
            // The queue is emptied before sleeping because a reply awaited in done() can pull
            // events off the socket. Those sit in xcb's queue, where poll() on the descriptor
            // would not notice them.
            xcb_generic_event_t* ev = xcb_poll_for_event(c_);
            if (!ev) {
                // False stands for a lost connection as well as for a timeout; callers tell them
                // apart with xcb_connection_has_error().
                if (xcb_connection_has_error(c_))
                    return false;
                auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                // Must come before poll(), where a negative timeout means waiting without end.
                // Less than one millisecond rounds down to 0 and counts as expired.
                if (left.count() <= 0)
                    return false;
                pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
                // The result is not needed: after data, a timeout or an interruption the loop
                // checks done(), the queue and the deadline again.
                poll(&p, 1, static_cast<int>(left.count()));
                continue;
            }
            // Type 0 marks an error reply to an earlier unchecked request. It is printed and the
            // wait goes on, so one rejected property does not stop the run.
            if (ev->response_type == 0) {
                auto* err = reinterpret_cast<xcb_generic_error_t*>(ev);
                std::fprintf(stderr, "testwin: X error %d on request %d\n", err->error_code,
                             err->major_code);
            } else {
                onEvent(ev);
            }
            // The event is freed here, so onEvent must copy what it wants to keep.
            std::free(ev);
        }
        return true;
    }

  private:
    xcb_connection_t* c_;
};

} // namespace

int main(int argc, char** argv) {
    Args args = parseArgs(argc, argv);

    int screenNumber = 0;
    // xcb_connect returns an object even on failure, hence the separate error check. It takes the
    // screen number from the display name: ":5.1" selects screen 1.
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr, "testwin: cannot open display %s\n", display ? display : "(unset)");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    xcb_screen_t* screen = it.data;
    xcb_window_t root = screen->root;

    // Signals arrive through a fd so one poll() serves them and the X connection.
    sigset_t sigs;
    // Blocked before any window exists. A signal that arrives during the waits below stays pending
    // and is acted on in the idle loop, after the ids have been printed.
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGTERM);
    sigaddset(&sigs, SIGINT);
    sigaddset(&sigs, SIGHUP);
    sigprocmask(SIG_BLOCK, &sigs, nullptr);
    int sigFd = signalfd(-1, &sigs, SFD_CLOEXEC);
    // Writing to a closed pipe or socket then returns an error instead of killing the process.
    signal(SIGPIPE, SIG_IGN);

    Atoms atoms = internAtoms(c, args.type);
    bool wm = haveWindowManager(c, root);
    // Selected before the first look at _NET_CLIENT_LIST and _NET_ACTIVE_WINDOW, so a change that
    // follows a read is reported as an event and cannot slip through.
    uint32_t rootMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &rootMask);

    // One byte is held back and stays zero, because a truncated host name need not be terminated.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::vector<xcb_window_t> windows;
    windows.reserve(args.count);
    for (uint32_t i = 1; i <= args.count; ++i) {
        std::string title = args.title;
        if (args.count > 1)
            title += " " + std::to_string(i);
        windows.push_back(createWindow(c, screen, args, atoms, title, host));
    }

    EventLoop loop(c);
    // The newest server time seen in a property event, used to stamp the focus request. Events are
    // read into it only while waiting for the window manager.
    xcb_timestamp_t lastTime = XCB_CURRENT_TIME;
    auto trackTime = [&](xcb_generic_event_t* ev) {
        // The mask strips the top bit, which marks events sent by another client with SendEvent.
        if ((ev->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
            lastTime = reinterpret_cast<xcb_property_notify_event_t*>(ev)->time;
    };

    if (wm) {
        // Managed = listed in _NET_CLIENT_LIST. Re-read it only when it changes.
        std::unordered_set<xcb_window_t> pending(windows.begin(), windows.end());
        // Starts true so that the list is read once without an event; the windows may have been
        // managed before the loop begins.
        bool listChanged = true;
        auto onEvent = [&](xcb_generic_event_t* ev) {
            trackTime(ev);
            auto* pn = reinterpret_cast<xcb_property_notify_event_t*>(ev);
            if ((ev->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && pn->window == root &&
                pn->atom == atoms.netClientList)
                listChanged = true;
        };
        auto done = [&] {
            if (listChanged) {
                listChanged = false;
                std::vector<uint32_t> clients;
                windowProperty(c, root, atoms.netClientList, XCB_ATOM_WINDOW, &clients);
                // `pending` only shrinks: a window seen in the list once counts as managed, and
                // other clients' windows in it are ignored.
                for (uint32_t w : clients)
                    pending.erase(w);
            }
            return pending.empty();
        };
        auto timeout = kManageTimeout + kManageTimePerWindow * windows.size();
        // A timeout is just a warning, and the ids are still printed. A lost connection is left to
        // the common check further down.
        if (!loop.run(Clock::now() + timeout, onEvent, done) && !xcb_connection_has_error(c))
            std::fprintf(stderr, "testwin: %zu of %zu windows not managed after %llds\n",
                         pending.size(), windows.size(),
                         static_cast<long long>(
                             std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
    } else {
        // No window manager: the maps took effect once the server answers a later request.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

    if (args.focus && !xcb_connection_has_error(c)) {
        xcb_window_t target = windows.back();
        if (wm) {
            // Source indication 2 (pager, i.e. the user): no focus-stealing prevention applies.
            xcb_client_message_event_t msg{};
            // The message names the target window but is sent to the root with the substructure
            // masks, which is how it reaches the window manager.
            msg.response_type = XCB_CLIENT_MESSAGE;
            msg.format = 32;
            msg.window = target;
            msg.type = atoms.netActiveWindow;
            msg.data.data32[0] = 2;
            msg.data.data32[1] = lastTime;
            xcb_send_event(c, 0, root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&msg));
            // Done when active; refused when the WM marks it as demanding attention instead
            // (openbox does so for a window on another desktop).
            bool activeChanged = true, stateChanged = false, refused = false;
            auto onEvent = [&](xcb_generic_event_t* ev) {
                auto* pn = reinterpret_cast<xcb_property_notify_event_t*>(ev);
                if ((ev->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    return;
                activeChanged |= pn->window == root && pn->atom == atoms.netActiveWindow;
                stateChanged |= pn->window == target && pn->atom == atoms.netWmState;
            };
            auto done = [&] {
                if (stateChanged) {
                    stateChanged = false;
                    std::vector<uint32_t> state;
                    windowProperty(c, target, atoms.netWmState, XCB_ATOM_ATOM, &state);
                    refused = std::find(state.begin(), state.end(),
                                        atoms.netWmStateDemandsAttention) != state.end();
                }
                if (activeChanged) {
                    activeChanged = false;
                    // An unset property gives an empty optional, which compares unequal to any
                    // window id.
                    if (windowProperty(c, root, atoms.netActiveWindow, XCB_ATOM_WINDOW) == target)
                        return true;
                }
                return refused;
            };
            bool finished = loop.run(Clock::now() + kManageTimeout, onEvent, done);
            if ((!finished || refused) && !xcb_connection_has_error(c))
                std::fprintf(stderr, "testwin: window %u did not become active%s\n", target,
                             refused ? " (the WM marked it as demanding attention)" : "");
        } else {
            // Setting focus on an unmapped window is an error, so this relies on the round trip
            // above having put the maps into effect. The flush is needed because the idle loop
            // does not send buffered requests.
            xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, target, XCB_CURRENT_TIME);
            xcb_flush(c);
        }
    }

    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "testwin: X connection lost\n");
        return 1;
    }
    std::string out;
    for (xcb_window_t w : windows)
        out += std::to_string(w) + '\n';
    std::fputs(out.c_str(), stdout);
    // A piped stdout is buffered, and the process now idles; without the flush a reader waiting
    // for the ids would get nothing until exit.
    std::fflush(stdout);

    // With --record, every button event of our windows becomes one line:
    // "press|release WINDOW BUTTON STATE X Y" (window-relative x, y).
    FILE* record = nullptr;
    // Append mode keeps earlier lines, so several runs can record into one file.
    if (!args.record.empty() && !(record = std::fopen(args.record.c_str(), "a"))) {
        std::fprintf(stderr, "testwin: cannot open %s\n", args.record.c_str());
        return 1;
    }
    auto recordEvent = [&](xcb_generic_event_t* ev) {
        const uint8_t type = ev->response_type & 0x7f;
        if (!record || (type != XCB_BUTTON_PRESS && type != XCB_BUTTON_RELEASE))
            return;
        // Press and release events have the same layout, so one cast serves both.
        auto* b = reinterpret_cast<xcb_button_press_event_t*>(ev);
        // `state` holds the modifiers and buttons as they were just before the event, so a plain
        // first press of button 1 at 10,20 reads "press WINDOW 1 0 10 20".
        std::fprintf(record, "%s %u %u %u %d %d\n", type == XCB_BUTTON_PRESS ? "press" : "release",
                     b->event, b->detail, b->state, b->event_x, b->event_y);
        // Lets a test read the line while testwin is still running.
        std::fflush(record);
    };

    // Idle: answer nothing, just notice the end.
    for (;;) {
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {sigFd, POLLIN, 0}};
        // An interrupted poll() is not an end. The array is built anew on each pass, so its
        // revents are zero then and the checks below do nothing.
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        // Readiness alone is enough: the signal is not read from the descriptor, and whichever of
        // the three it was, testwin ends the same way.
        if (fds[1].revents)
            break;
        // Drains the whole queue, since xcb may have read several events at once and the
        // descriptor would not become readable again for those left over.
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
            recordEvent(ev);
            std::free(ev);
        }
        // A server that goes away while testwin idles is a normal end with status 0, unlike a loss
        // before the ids were printed.
        if (xcb_connection_has_error(c))
            break;
    }
    // Closing the connection makes the server destroy the windows, so they need no destroy
    // requests.
    xcb_disconnect(c);
    return 0;
}
