/*
 * Opens the xcb connection, interns atoms on demand and reads window properties in two steps. The
 * request functions send at once and return a PendingProperty; its get() waits and checks the
 * reply's type, format and length before copying the value out. A PendingProperty's connection
 * pointer doubles as the mark that a reply is still owed, so get(), moving and discarding each
 * clear it. Atom values are cached in atomics that threads may fill at the same time.
 */
#include "platform/x11/connection.h"

#include "common/shown_text.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

namespace vantorel::x11 {

void FreeDeleter::operator()(void* p) const noexcept {
    std::free(p);
}

namespace {

// Built from the same list as the Atom enum, so an enum value is also the index of its name.
constexpr const char* kAtomNames[] = {
#define VANTOREL_X11_ATOM_NAME(id, name) name,
    VANTOREL_X11_ATOMS(VANTOREL_X11_ATOM_NAME)
#undef VANTOREL_X11_ATOM_NAME
};
static_assert(std::size(kAtomNames) == kAtomCount);

// The 32-bit units the protocol counts lengths in, enough for `maxBytes`.
uint32_t longsFor(uint64_t maxBytes) {
    // Rounds up: 5 bytes take 2 units, 4096 take 1024. The 64-bit parameter keeps the + 3 from
    // overflowing.
    return static_cast<uint32_t>((maxBytes + 3) / 4);
}

} // namespace

const char* atomName(Atom atom) {
    return kAtomNames[static_cast<size_t>(atom)];
}

std::unique_ptr<Connection> Connection::open(const char* display) {
    if (!display && !std::getenv("DISPLAY"))
        return nullptr;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(display, &screenNumber);
    // xcb_connect returns an object even on failure, and that object has to be released too.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    std::unique_ptr<Connection> conn(new Connection);
    // Set before anything else can fail, so that an early return below disconnects through the
    // destructor.
    conn->c_ = c;
    conn->screen_ = screenNumber;

    // The screen the display name asks for: ":1.2" is served by the third root.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (screenNumber < 0 || !it.rem)
        return nullptr;
    conn->root_ = it.data->root;

    // The display name without host, normalised to ":D.S".
    char* host = nullptr;
    int displayNumber = 0;
    // `host` is allocated only when parsing succeeds, so it is freed only then. A display of
    // "host:3" ends up as ":3.0".
    if (xcb_parse_display(display, &host, &displayNumber, nullptr))
        std::free(host);
    conn->screenId_ = std::string(":")
                          .append(std::to_string(displayNumber))
                          .append(".")
                          .append(std::to_string(screenNumber));
    return conn;
}

Connection* Connection::shared() {
    // Never closed: other threads may use it until the very end of the process,
    // also when something calls exit() under them.
    static Connection* const conn = open().release();
    return conn;
}

Connection::~Connection() {
    if (c_)
        xcb_disconnect(c_);
}

// Gives XCB_ATOM_NONE when interning fails; nothing is stored then, so the next call asks again.
// Relaxed order is enough because no other data hangs on the value.
xcb_atom_t Connection::atom(Atom which) const {
    const xcb_atom_t known = atoms_[static_cast<size_t>(which)].load(std::memory_order_relaxed);
    if (known != XCB_ATOM_NONE)
        return known;
    intern({which});
    return atoms_[static_cast<size_t>(which)].load(std::memory_order_relaxed);
}

void Connection::intern(std::initializer_list<Atom> which) const {
    xcb_intern_atom_cookie_t cookies[kAtomCount];
    Atom asked[kAtomCount];
    size_t n = 0;
    for (Atom a : which) {
        // Known atoms cost no request, and the count test keeps a list with repeats inside the two
        // arrays.
        if (n == kAtomCount || atoms_[static_cast<size_t>(a)].load(std::memory_order_relaxed))
            continue;
        const char* name = atomName(a);
        cookies[n] = xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name);
        asked[n++] = a;
    }
    // Replies are read only after all requests are out; waiting inside the first loop would cost a
    // round trip per atom.
    for (size_t i = 0; i < n; ++i) {
        Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c_, cookies[i], nullptr));
        if (r)
            atoms_[static_cast<size_t>(asked[i])].store(r->atom, std::memory_order_relaxed);
    }
}

Cardinal Connection::requestCardinal(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) const {
    // Asks for one 32-bit unit. A longer property is no failure here, as get() ignores the rest
    // for single values.
    return {c_, xcb_get_property(c_, 0, w, prop, type, 0, 1), type, 32};
}

Cardinals Connection::requestCardinals(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
                                       uint32_t maxItems) const {
    return {c_, xcb_get_property(c_, 0, w, prop, type, 0, maxItems), type, 32};
}

Text Connection::requestText(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
                             uint32_t maxBytes) const {
    return {c_, xcb_get_property(c_, 0, w, prop, type, 0, longsFor(maxBytes)), type, 8};
}

// Asks for 1025 units, 4100 bytes, and has get() cut the text to at most 4096.
Text Connection::requestTitle(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) const {
    // A few bytes past the bound, so that the cut sees whether the character
    // at the bound goes on.
    return {c_, xcb_get_property(c_, 0, w, prop, type, 0, longsFor(kMaxTextBytes) + 1), type, 8,
            kMaxTextBytes};
}

template <typename T>
PendingProperty<T>& PendingProperty<T>::operator=(PendingProperty&& other) noexcept {
    if (this != &other) {
        // The reply still owed to this object must go first, or nothing would ever claim it.
        discard();
        c_ = std::exchange(other.c_, nullptr);
        cookie_ = other.cookie_;
        type_ = other.type_;
        format_ = other.format_;
        cutAt_ = other.cutAt_;
    }
    return *this;
}

template <typename T> void PendingProperty<T>::discard() {
    if (c_)
        xcb_discard_reply(std::exchange(c_, nullptr), cookie_.sequence);
}

template <typename T> std::optional<T> PendingProperty<T>::get() {
    return get([](xcb_connection_t* c, unsigned sequence) {
        return Reply<xcb_get_property_reply_t>(
            xcb_get_property_reply(c, xcb_get_property_cookie_t{sequence}, nullptr));
    });
}

template <typename T> std::optional<T> PendingProperty<T>::get(const Wait& wait) {
    if (!c_)
        return std::nullopt;
    // Clearing c_ first makes a second get() empty and keeps the destructor from discarding this
    // reply. From here `wait` is responsible for the reply, also when it gives up.
    Reply<xcb_get_property_reply_t> r = wait(std::exchange(c_, nullptr), cookie_.sequence);
    // A missing property is answered without an X error, with type None.
    if (!r || r->type == XCB_ATOM_NONE || r->format != format_)
        return std::nullopt;
    // On a type mismatch the server names the actual type and sends no value, so an empty value
    // must not pass as a real one.
    if (type_ != XCB_GET_PROPERTY_TYPE_ANY && r->type != type_)
        return std::nullopt;
    const auto length = static_cast<size_t>(xcb_get_property_value_length(r.get()));
    const void* value = xcb_get_property_value(r.get());
    if constexpr (std::is_same_v<T, uint32_t>) {
        // A single value: further ones (if any) are not ours to judge.
        if (length < 4)
            return std::nullopt;
        uint32_t v;
        std::memcpy(&v, value, 4);
        return v;
    } else {
        if constexpr (std::is_same_v<T, std::vector<uint32_t>>) {
            // Longer than asked for: a broken or hostile client's value.
            if (r->bytes_after != 0)
                return std::nullopt;
            std::vector<uint32_t> v(length / 4);
            if (!v.empty())
                std::memcpy(v.data(), value, v.size() * 4);
            return v;
        } else {
            const std::string_view text(static_cast<const char*>(value), length);
            // Tested before bytes_after, since a text with a cut may be longer than what was asked
            // for.
            if (cutAt_ != 0)
                return std::string(utf8Prefix(text, cutAt_));
            if (r->bytes_after != 0)
                return std::nullopt;
            return std::string(text);
        }
    }
}

// The member templates are defined in this source file, so each value type in use elsewhere has to
// be instantiated here; a new one needs its own line.
template class PendingProperty<uint32_t>;
template class PendingProperty<std::vector<uint32_t>>;
template class PendingProperty<std::string>;

} // namespace vantorel::x11
