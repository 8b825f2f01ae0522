/*
 * Catches left clicks made with Shift+Mod4 held and lets a callback decide whether each one goes
 * on to the window below. start() sends the grabs, undoes them if one is refused, then starts a
 * thread in which readEvents() hands events to handleEvent(). That calls press_, and a PressAnswer
 * tells the server to replay or keep the press. The thread reads press_, grabbed_ and stopFd_
 * without a lock, which holds because start() sets them before the thread exists and the
 * destructor joins it before closing or ungrabbing.
 */
#include "platform/x11/x11_click_trigger.h"

#include "common/log.h"

#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vantorel::x11 {

namespace {

constexpr std::uint16_t kRequired = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4;
// Everything else a press may carry: Lock, NumLock (wherever it sits) and the rest.
constexpr std::uint16_t kOthers[] = {XCB_MOD_MASK_LOCK, XCB_MOD_MASK_CONTROL, XCB_MOD_MASK_1,
                                     XCB_MOD_MASK_2,    XCB_MOD_MASK_3,       XCB_MOD_MASK_5};
constexpr xcb_button_t kLeftButton = 1;

// Answers a grabbed press whatever happens in between: the pointer stays
// frozen until it is answered.
class PressAnswer {
  public:
    PressAnswer(xcb_connection_t* c, xcb_timestamp_t time) : c_(c), time_(time) {}
    // Replay is the default, so a press goes on to its window unless drop() was called, also when
    // the scope is left by an exception. The flush matters: the request would otherwise sit in the
    // output buffer while the thread sleeps in poll.
    ~PressAnswer() {
        xcb_allow_events(c_, drop_ ? XCB_ALLOW_ASYNC_POINTER : XCB_ALLOW_REPLAY_POINTER, time_);
        xcb_flush(c_);
    }
    void drop() { drop_ = true; }

  private:
    xcb_connection_t* c_;
    xcb_timestamp_t time_;
    bool drop_ = false;
};

} // namespace

std::vector<std::uint16_t> X11ClickTrigger::grabMasks() {
    constexpr unsigned n = sizeof kOthers / sizeof kOthers[0];
    std::vector<std::uint16_t> masks;
    // A passive grab matches one exact modifier state, so each subset of the six others needs a
    // mask of its own: 64 in all. Subset 5 has bits 0 and 2 set, adds Lock and Mod1, and gives
    // 0x41 | 0x02 | 0x08 = 0x4B.
    for (unsigned subset = 0; subset < (1u << n); ++subset) {
        std::uint16_t mask = kRequired;
        for (unsigned i = 0; i < n; ++i)
            if (subset & (1u << i))
                mask = static_cast<std::uint16_t>(mask | kOthers[i]);
        masks.push_back(mask);
    }
    return masks;
}

X11ClickTrigger::X11ClickTrigger(Connection* conn) : conn_(conn) {}

X11ClickTrigger::~X11ClickTrigger() {
    if (reader_.joinable()) {
        const std::uint64_t one = 1;
        if (::write(stopFd_, &one, sizeof one) != sizeof one)
            Log::general.error("tap: cannot stop its thread");
        reader_.join();
    }
    if (stopFd_ >= 0)
        ::close(stopFd_);
    // A broken connection needs no ungrab: the server drops a client's grabs when it goes.
    if (grabbed_ && conn_ && !conn_->broken()) {
        ungrab(grabMasks());
        xcb_flush(conn_->xcb());
    }
}

void X11ClickTrigger::ungrab(const std::vector<std::uint16_t>& masks) {
    for (std::uint16_t mask : masks)
        xcb_ungrab_button(conn_->xcb(), kLeftButton, conn_->root(), mask);
}

bool X11ClickTrigger::start(std::function<bool(const ModifiedClick&)> press) {
    if (grabbed_ || !press || !conn_ || conn_->broken())
        return false;
    xcb_connection_t* c = conn_->xcb();
    const std::vector<std::uint16_t> masks = grabMasks();
    std::vector<xcb_void_cookie_t> cookies;
    // All requests go out before the first check, so the 64 grabs do not cost a round trip each.
    for (std::uint16_t m : masks)
        cookies.push_back(xcb_grab_button_checked(
            c, 0, conn_->root(), XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
            XCB_GRAB_MODE_SYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, kLeftButton, m));
    // Every reply is collected so that no error is left queued.
    bool refused = false;
    std::vector<std::uint16_t> held;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        if (xcb_generic_error_t* error = xcb_request_check(c, cookies[i])) {
            refused = true;
            std::free(error);
        } else {
            held.push_back(masks[i]);
        }
    }
    // A null check result also comes from a broken connection, so held counts only once broken()
    // has been ruled out.
    if (refused || conn_->broken()) {
        // No partial grab: clicks would be caught with some lock states only.
        if (!conn_->broken()) {
            ungrab(held);
            xcb_flush(c);
        }
        return false;
    }
    press_ = std::move(press);
    grabbed_ = true;
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (stopFd_ < 0) {
        // Without its thread no press would ever be answered.
        ungrab(masks);
        xcb_flush(c);
        grabbed_ = false;
        return false;
    }
    reader_ = std::thread([this] { readEvents(); });
    return true;
}

void X11ClickTrigger::readEvents() {
    xcb_connection_t* c = conn_->xcb();
    for (;;) {
        // Drained before sleeping: events xcb has already read into its queue do not make the
        // descriptor readable again, and poll would leave a frozen press waiting.
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            handleEvent(event);
            std::free(event);
        }
        if (xcb_connection_has_error(c)) {
            Log::general.error("tap: lost its X connection; shift+super clicks pass through");
            return;
        }
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
    }
}

void X11ClickTrigger::explainRefusal() {
    Log::general.error("tap: another X client holds shift+super+button 1 on the root window "
                       "(often a mouse binding of the window manager); there is no settings "
                       "pane for this on X11: free that binding in the window manager's "
                       "configuration and start Vantorel again");
}

bool X11ClickTrigger::handleEvent(const xcb_generic_event_t* event) {
    if (!event || !grabbed_)
        return false;
    const std::uint8_t type = event->response_type & 0x7f;
    if (type != XCB_BUTTON_PRESS && type != XCB_BUTTON_RELEASE)
        return false;
    const auto* button = reinterpret_cast<const xcb_button_press_event_t*>(event);
    if (button->detail != kLeftButton)
        return false;
    // Only the release of a dropped press comes here: it goes nowhere.
    if (type == XCB_BUTTON_RELEASE)
        return true;
    // Built after the release test, since only a press freezes the pointer; it answers after
    // press_ has returned or thrown.
    PressAnswer answer(conn_->xcb(), button->time);
    try {
        if (press_({double(button->root_x), double(button->root_y), 0}))
            answer.drop();
    } catch (...) {
        Log::general.error("tap: a click's handler failed; the click goes through");
    }
    return true;
}

} // namespace vantorel::x11
