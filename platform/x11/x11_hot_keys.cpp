/*
 * Grabs key combinations on the root window and turns a KeyPress back into the id it was bound
 * under. bind() maps the key to a keycode and the modifiers to a mask, then grabs that mask once
 * per lock state; variants() builds the masks for grabbing and releasing alike. handleEvent() goes
 * the other way, taking the lock bits off a press and looking it up in grabs_. Grabbing and
 * matching share numLock_, which bind() and modifiersIntercepted() read anew from the server.
 */
#include "platform/x11/x11_hot_keys.h"

#include <algorithm>
#include <cstdlib>

namespace vantorel::x11 {

namespace {

constexpr std::uint32_t kNumLockKeysym = 0xff7f;
constexpr std::uint32_t kSpaceKeysym = 0x20;
constexpr std::uint32_t kZKeysym = 0x7a; // XK_z: keysyms of letters are their lower case
constexpr std::uint32_t kSuperLKeysym = 0xffeb;
constexpr std::uint32_t kSuperRKeysym = 0xffec;

// The modifier bits a press is matched on; Lock, NumLock and buttons are not.
constexpr std::uint16_t kAllModifiers = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK |
                                        XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_2 |
                                        XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;

} // namespace

std::uint32_t keysymFor(Key key) {
    if (key == Key::space)
        return kSpaceKeysym;
    if (key == Key::z)
        return kZKeysym;
    // Relies on the digit enumerators following digit1 in order: the one two places after it gives
    // 0x31 + 2 = 0x33, the keysym of the digit 3.
    return 0x31u + (static_cast<std::uint32_t>(key) - static_cast<std::uint32_t>(Key::digit1));
}

// Super and Alt are taken to sit on Mod4 and Mod1, the usual layout; only NumLock's bit is looked
// up. Super with Shift gives 0x40 | 0x01 = 0x41.
std::uint16_t xModifiers(Modifiers modifiers) {
    std::uint16_t mask = 0;
    if (has(modifiers, Modifiers::super))
        mask |= XCB_MOD_MASK_4;
    if (has(modifiers, Modifiers::shift))
        mask |= XCB_MOD_MASK_SHIFT;
    if (has(modifiers, Modifiers::alt))
        mask |= XCB_MOD_MASK_1;
    if (has(modifiers, Modifiers::control))
        mask |= XCB_MOD_MASK_CONTROL;
    return mask;
}

std::optional<xcb_keycode_t> keycodeForKeysym(xcb_connection_t* c, std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_keycode_t first = setup->min_keycode;
    // Both ends count, hence the + 1. X keycodes start at 8 or above, so the count is at most 248
    // and fits the byte.
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
    Reply<xcb_get_keyboard_mapping_reply_t> reply(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr));
    if (!reply || reply->keysyms_per_keycode == 0)
        return std::nullopt;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int n = xcb_get_keyboard_mapping_keysyms_length(reply.get());
    // The table is flat, with per symbols for each keycode in turn. With first = 8 and per = 4,
    // index 9 is column 1 of keycode 8 + 9 / 4 = 10.
    const int per = reply->keysyms_per_keycode;
    // Column by column, so a key whose unshifted symbol matches wins.
    for (int col = 0; col < per; ++col)
        for (int i = col; i < n; i += per)
            if (syms[i] == keysym)
                return static_cast<xcb_keycode_t>(first + i / per);
    return std::nullopt;
}

std::uint16_t numLockMask(xcb_connection_t* c) {
    const std::optional<xcb_keycode_t> numLock = keycodeForKeysym(c, kNumLockKeysym);
    if (!numLock)
        return 0;
    Reply<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    if (!reply)
        return 0;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
    // Eight rows of per keycodes: Shift, Lock, Control, then Mod1 to Mod5. A match in row 4 gives
    // 1 << 4 = 0x10, Mod2; empty slots hold 0, which is no keycode.
    const int per = reply->keycodes_per_modifier;
    for (int mod = 0; mod < 8; ++mod)
        for (int i = 0; i < per; ++i)
            if (codes[mod * per + i] == *numLock)
                return static_cast<std::uint16_t>(1u << mod);
    return 0;
}

X11KeyGrabs::X11KeyGrabs(Connection* conn) : conn_(conn) {}

X11KeyGrabs::~X11KeyGrabs() {
    Connection* conn = conn_.get();
    if (!conn || conn->broken())
        return;
    for (const Grab& grab : grabs_)
        ungrab(grab.keycode, variants(grab.modifiers));
    xcb_flush(conn->xcb());
}

// A passive grab fires only on its exact modifier state, so each lock state needs a grab of its
// own. For 0x40 with NumLock on 0x10 the masks are 0x40, 0x42, 0x50 and 0x52; with numLock_ at 0
// just 0x40 and 0x42 remain.
std::vector<std::uint16_t> X11KeyGrabs::variants(std::uint16_t modifiers) const {
    std::vector<std::uint16_t> masks;
    for (std::uint16_t extra : {std::uint16_t{0}, std::uint16_t{XCB_MOD_MASK_LOCK}, numLock_,
                                static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLock_)}) {
        const auto mask = static_cast<std::uint16_t>(modifiers | extra);
        if (std::find(masks.begin(), masks.end(), mask) == masks.end())
            masks.push_back(mask);
    }
    return masks;
}

// Needs a usable connection, which the callers check, and only queues the requests: the caller
// flushes.
void X11KeyGrabs::ungrab(xcb_keycode_t keycode, const std::vector<std::uint16_t>& masks) {
    Connection* conn = conn_.get();
    for (std::uint16_t mask : masks)
        xcb_ungrab_key(conn->xcb(), keycode, conn->root(), mask);
}

Status<BindFailure> X11KeyGrabs::bind(std::uint32_t id, const KeyCombination& combination) {
    Connection* conn = conn_.get();
    if (!conn || conn->broken())
        return Failed{BindFailure::unavailable};
    const std::uint32_t keysym = keysymFor(combination.key);
    xcb_connection_t* c = conn->xcb();
    const std::optional<xcb_keycode_t> keycode = keycodeForKeysym(c, keysym);
    if (!keycode)
        return Failed{BindFailure::unavailable};
    // Asked on every registration: the keyboard mapping may have changed.
    numLock_ = numLockMask(c);

    const std::uint16_t mods = xModifiers(combination.modifiers);
    const std::vector<std::uint16_t> masks = variants(mods);
    // All are sent before the first is checked, so that they can share one wait for the server.
    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint16_t mask : masks)
        cookies.push_back(xcb_grab_key_checked(c, 1, conn->root(), mask, *keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    // Every reply is collected so that no error is left queued.
    std::optional<std::uint8_t> error;
    std::vector<std::uint16_t> held;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        if (xcb_generic_error_t* e = xcb_request_check(c, cookies[i])) {
            if (!error)
                error = e->error_code;
            std::free(e);
        } else {
            held.push_back(masks[i]);
        }
    }
    // broken() is asked as well because a lost connection can make a check come back without an
    // error.
    if (error || conn->broken()) {
        // No partial grab stays: presses would arrive with some lock states only.
        if (!conn->broken()) {
            ungrab(*keycode, held);
            xcb_flush(c);
        }
        // Tested before error is read, which a lost connection may have left empty.
        if (conn->broken())
            return Failed{BindFailure::unavailable};
        return Failed{*error == XCB_ACCESS ? BindFailure::taken : BindFailure::refused};
    }
    unbind(id);
    grabs_.push_back({*keycode, mods, id});
    return Unit{};
}

void X11KeyGrabs::unbind(std::uint32_t id) {
    Connection* conn = conn_.get();
    const auto grab =
        std::find_if(grabs_.begin(), grabs_.end(), [&](const Grab& g) { return g.id == id; });
    if (grab == grabs_.end())
        return;
    // Without a connection there is nothing to release, but the entry still goes.
    if (conn && !conn->broken()) {
        ungrab(grab->keycode, variants(grab->modifiers));
        xcb_flush(conn->xcb());
    }
    grabs_.erase(grab);
}

bool X11KeyGrabs::modifiersIntercepted(Modifiers modifiers) {
    Connection* conn = conn_.get();
    if (!has(modifiers, Modifiers::super) || !conn || conn->broken())
        return false;
    xcb_connection_t* c = conn->xcb();
    numLock_ = numLockMask(c);
    // While Super goes down, the other modifiers are already held.
    const std::vector<std::uint16_t> masks =
        variants(xModifiers(without(modifiers, Modifiers::super)));
    bool intercepted = false;
    for (std::uint32_t keysym : {kSuperLKeysym, kSuperRKeysym}) {
        const std::optional<xcb_keycode_t> keycode = keycodeForKeysym(c, keysym);
        if (!keycode)
            continue;
        std::vector<xcb_void_cookie_t> cookies;
        for (std::uint16_t mask : masks)
            cookies.push_back(xcb_grab_key_checked(c, 1, conn->root(), mask, *keycode,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::vector<std::uint16_t> held;
        for (std::size_t i = 0; i < cookies.size(); ++i) {
            if (xcb_generic_error_t* error = xcb_request_check(c, cookies[i])) {
                // Only BadAccess means that another client holds the key; a grab failing for some
                // other reason says nothing about that.
                intercepted = intercepted || error->error_code == XCB_ACCESS;
                std::free(error);
            } else {
                held.push_back(masks[i]);
            }
        }
        // Only a test: the Super key itself is never kept from the user.
        ungrab(*keycode, held);
    }
    xcb_flush(c);
    return intercepted;
}

bool X11KeyGrabs::handleEvent(const xcb_generic_event_t* event) {
    if (!event || (event->response_type & 0x7f) != XCB_KEY_PRESS || !press_)
        return false;
    const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
    const auto ignored = static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLock_);
    // With NumLock on 0x10, a press in state 0x52 becomes 0x40 and matches a grab stored as Super
    // alone.
    const auto state = static_cast<std::uint16_t>(press->state & kAllModifiers & ~ignored);
    for (const Grab& grab : grabs_) {
        if (grab.keycode == press->detail && grab.modifiers == state) {
            // Returns right after the call: press_ may bind or unbind, which changes grabs_ under
            // the loop.
            press_(grab.id);
            return true;
        }
    }
    return false;
}

} // namespace vantorel::x11
