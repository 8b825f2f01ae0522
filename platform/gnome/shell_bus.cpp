/*
 * Talks to the shell extension over the user's session bus with sd-bus, in two separate
 * directions. Requests go through Impl::call(), which waits for the reply; callForText() and
 * callForOne() unpack it, and errorOf() sorts failures into the kinds printed() puts into words.
 * Signals are queued by the handlers that listen() registers, and reach the listener when
 * dispatch() is called. Nothing here locks, so a connection shared between threads needs a lock
 * around it, as GnomeWindowSystem has.
 */
#include "platform/gnome/shell_bus.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <systemd/sd-bus.h>
#include <vector>

namespace vantorel::gnome {

namespace {

constexpr const char* kPath = "/com/quillon/Vantorel/Shell";
constexpr const char* kInterface = "com.quillon.Vantorel.Shell1";
// A desktop of thousands of windows is well under a megabyte.
constexpr size_t kMostAnswer = 16u << 20;

struct MessageUnref {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// Frees the error whatever path the call takes.
struct BusError {
    // sd-bus fills this in place and may allocate its strings, so it starts out as the null error,
    // which is also fine to free.
    sd_bus_error e = SD_BUS_ERROR_NULL;
    ~BusError() { sd_bus_error_free(&e); }
};

// `r` is the negative errno of the failed call. Error names are looked at before most errno values
// because an error reply sets both, and the name says more: ServiceUnknown means nobody holds the
// extension's bus name.
ShellError errorOf(int r, const sd_bus_error& e) {
    using Kind = ShellError::Kind;
    const auto is = [&](const char* name) { return sd_bus_error_has_name(&e, name) != 0; };
    if (is(SD_BUS_ERROR_SERVICE_UNKNOWN) || is(SD_BUS_ERROR_NAME_HAS_NO_OWNER))
        return {Kind::noExtension, ""};
    if (is(SD_BUS_ERROR_NO_REPLY) || is(SD_BUS_ERROR_TIMEOUT) || r == -ETIMEDOUT)
        return {Kind::timeout, ""};
    // The other side is there but lacks the method, object or property, or wants other arguments.
    // That is what two differing interface versions look like.
    if (is(SD_BUS_ERROR_UNKNOWN_METHOD) || is(SD_BUS_ERROR_UNKNOWN_OBJECT) ||
        is(SD_BUS_ERROR_UNKNOWN_INTERFACE) || is(SD_BUS_ERROR_UNKNOWN_PROPERTY) ||
        is(SD_BUS_ERROR_INVALID_ARGS))
        return {Kind::wrongVersion, e.message ? e.message : ""};
    // These errno values speak of the connection itself. The kind matters beyond the message:
    // GnomeWindowSystem drops its connection on noBus and on no other kind.
    if (r == -ENOTCONN || r == -ECONNRESET || r == -EPIPE)
        return {Kind::noBus, std::strerror(-r)};
    // Any other error reply: its message, or its name if it came without one.
    if (e.name)
        return {Kind::refused, e.message ? e.message : e.name};
    return {Kind::refused, std::strerror(-r)};
}

ShellError malformed(const char* method) {
    return {ShellError::Kind::malformed, std::string(method) + " answered out of shape"};
}

// What the extension said without being asked, delivered after the bus is read.
struct Heard {
    enum class Kind { accelerator, changed, presence } kind;
    // The accelerator's action or the changed window's id, depending on `kind`; a presence entry
    // leaves it 0.
    uint32_t number = 0;
    std::string change;
    bool present = false;
};

} // namespace

std::string enableHint() {
    return std::string("enable it with `gnome-extensions enable ") + kExtensionUuid +
           "` (a newly installed extension loads at the next login)";
}

std::string printed(const ShellError& error) {
    using Kind = ShellError::Kind;
    const std::string extension = std::string("Vantorel's GNOME Shell extension ") + kExtensionUuid;
    // There is no default case, so a compiler that checks enum switches can point here when a kind
    // is added. The return below the switch serves a value outside the enum.
    switch (error.kind) {
    case Kind::noBus:
        return "no session bus to reach GNOME Shell" +
               (error.detail.empty() ? std::string() : ": " + error.detail);
    case Kind::noExtension:
        return extension + " is not running: " + enableHint();
    case Kind::wrongVersion:
        return extension + " speaks another version than this program (" +
               std::to_string(kInterfaceVersion) + "): install both from one release";
    case Kind::timeout:
        return "GNOME Shell did not answer in time";
    // Printed without any introduction, so whoever creates a refused error must put a complete
    // reason into `detail`.
    case Kind::refused:
        return error.detail;
    case Kind::malformed:
        return extension + " gave an answer this program cannot read: " + error.detail;
    }
    return error.detail;
}

// Its address is handed to sd-bus as the handlers' data, so it must not move while the slots
// exist. Living behind ShellBus's unique_ptr keeps it in place.
struct ShellBus::Impl {
    sd_bus* bus = nullptr;
    uint64_t timeoutUsec = 2'000'000;
    Listener listener;
    // The extension's unique name: signals from anyone else are not its.
    std::string owner;
    std::vector<sd_bus_slot*> slots;
    std::vector<Heard> heard;

    // The slots go first: each holds a reference to the bus, and releasing them ends the matches
    // whose handlers point at this object. Then queued messages are flushed and the connection is
    // closed.
    ~Impl() {
        for (sd_bus_slot* slot : slots)
            sd_bus_slot_unref(slot);
        sd_bus_flush_close_unref(bus);
    }

    // Sends one request and blocks until the reply or the timeout. `fill` appends the arguments
    // and returns a negative errno on failure, as sd_bus_message_append() does. The caller owns
    // the reply, and strings read from it live no longer than it does.
    template <typename Fill>
    Result<Message, ShellError> call(const char* method, const Fill& fill) {
        sd_bus_message* m = nullptr;
        int r = sd_bus_message_new_method_call(bus, &m, kBusName, kPath, kInterface, method);
        if (r < 0)
            return Failed{ShellError{ShellError::Kind::noBus, std::strerror(-r)}};
        // Owned from here on, so every return below releases it.
        Message request(m);
        r = fill(request.get());
        if (r < 0)
            return Failed{ShellError{ShellError::Kind::refused, std::strerror(-r)}};
        BusError error;
        sd_bus_message* reply = nullptr;
        r = sd_bus_call(bus, request.get(), timeoutUsec, &error.e, &reply);
        if (r < 0)
            return Failed{errorOf(r, error.e)};
        return Message(reply);
    }

    Result<std::string, ShellError> callForText(const char* method, const auto& fill) {
        auto reply = call(method, fill);
        if (!reply)
            return Failed{reply.error()};
        const char* text = nullptr;
        // `text` points into the reply and is checked here, then copied into the returned string
        // before the reply is released.
        if (sd_bus_message_read(reply.value().get(), "s", &text) < 0 || !text)
            return Failed{malformed(method)};
        // The limit is 16 << 20 = 16,777,216 bytes; an answer of exactly that length still passes.
        if (std::strlen(text) > kMostAnswer)
            return Failed{ShellError{ShellError::Kind::malformed,
                                     std::string(method) + " answered more than 16 MiB"}};
        return std::string(text);
    }

    // sd-bus writes through an untyped pointer, so T must have the size that `type` calls for:
    // uint32_t for 'u', and int, not bool, for 'b'.
    template <typename T>
    Result<T, ShellError> callForOne(const char* method, char type, const auto& fill) {
        auto reply = call(method, fill);
        if (!reply)
            return Failed{reply.error()};
        T value{};
        // The one type letter and a closing zero make up the signature string, "u" for instance.
        const char signature[2] = {type, 0};
        if (sd_bus_message_read(reply.value().get(), signature, &value) < 0)
            return Failed{malformed(method)};
        return value;
    }

    static int onSignal(sd_bus_message* m, void* data, sd_bus_error*) {
        auto* self = static_cast<Impl*>(data);
        const char* sender = sd_bus_message_get_sender(m);
        // The match rule names a path and an interface but no sender, so any client could send
        // such a signal. What does not come from the extension's unique name is dropped, as is
        // everything while no owner is known.
        if (!sender || self->owner.empty() || self->owner != sender)
            return 0;
        if (sd_bus_message_is_signal(m, kInterface, "AcceleratorActivated")) {
            uint32_t action = 0;
            if (sd_bus_message_read(m, "u", &action) >= 0)
                self->heard.push_back({Heard::Kind::accelerator, action, {}, false});
        } else if (sd_bus_message_is_signal(m, kInterface, "DesktopChanged")) {
            const char* change = nullptr;
            uint32_t window = 0;
            // The window number and the name are stored in the queue entry, the name as a copy,
            // because `change` points into a message that is gone by the time dispatch() delivers.
            if (sd_bus_message_read(m, "su", &change, &window) >= 0 && change)
                self->heard.push_back({Heard::Kind::changed, window, change, false});
        }
        // 0 lets sd-bus go on to other handlers; a signal that could not be read is simply left
        // out.
        return 0;
    }

    // The signal carries the name, its old owner and its new one. A new owner such as ":1.42" is
    // remembered and queued as present; an empty one means the name was given up, so `owner`
    // becomes empty and present is false.
    static int onOwnerChanged(sd_bus_message* m, void* data, sd_bus_error*) {
        auto* self = static_cast<Impl*>(data);
        const char *name = nullptr, *before = nullptr, *after = nullptr;
        if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0 || !name || !after ||
            std::strcmp(name, kBusName) != 0)
            return 0;
        self->owner = after;
        self->heard.push_back({Heard::Kind::presence, 0, {}, !self->owner.empty()});
        return 0;
    }
};

// Takes over the reference to `bus`, which ~Impl() releases.
ShellBus::ShellBus(sd_bus* bus) : impl_(std::make_unique<Impl>()) {
    impl_->bus = bus;
}

// Defined here because unique_ptr needs the complete Impl to destroy it.
ShellBus::~ShellBus() = default;

// Success means a connection to the user's bus, not that the extension is running: check() finds
// that out.
Result<std::unique_ptr<ShellBus>, ShellError> ShellBus::open(std::chrono::milliseconds timeout) {
    sd_bus* bus = nullptr;
    const int r = sd_bus_open_user(&bus);
    if (r < 0)
        return Failed{ShellError{ShellError::Kind::noBus, std::strerror(-r)}};
    std::unique_ptr<ShellBus> shell(new ShellBus(bus));
    shell->setTimeout(timeout);
    return shell;
}

void ShellBus::setTimeout(std::chrono::milliseconds timeout) {
    // At least 1 ms, because sd-bus takes 0 as a wish for its own default timeout. So 0 ms becomes
    // 1,000 microseconds and 2 s becomes 2,000,000.
    impl_->timeoutUsec = static_cast<uint64_t>(std::max<int64_t>(1, timeout.count())) * 1000;
    // The calls made through sd_bus_call_method() wait as long.
    sd_bus_set_method_call_timeout(impl_->bus, impl_->timeoutUsec);
}

// Reading one property answers two questions at once: whether the extension is there and whether
// it speaks this program's interface version.
Status<ShellError> ShellBus::check() {
    BusError error;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(impl_->bus, kBusName, kPath, "org.freedesktop.DBus.Properties",
                               "Get", &error.e, &reply, "ss", kInterface, "Version");
    if (r < 0)
        return Failed{errorOf(r, error.e)};
    Message answer(reply);
    uint32_t version = 0;
    // Properties.Get wraps its value in a variant, hence "v" and then the type expected inside. A
    // Version of another type counts as malformed.
    if (sd_bus_message_read(answer.get(), "v", "u", &version) < 0)
        return Failed{malformed("Version")};
    // Has to be equal: a newer extension is turned down just as an older one is.
    if (version != kInterfaceVersion)
        return Failed{ShellError{ShellError::Kind::wrongVersion, std::to_string(version)}};
    return Unit{};
}

namespace {

// Takes the outcome of a call as it is: a failed call keeps its own error kind, while a text that
// cannot be parsed becomes malformed under the method's name.
Result<ShellDesktop, ShellError> desktopIn(Result<std::string, ShellError> text,
                                           const char* method) {
    if (!text)
        return Failed{text.error()};
    std::optional<ShellDesktop> desktop = readShellDesktop(text.value());
    if (!desktop)
        return Failed{malformed(method)};
    return std::move(*desktop);
}

} // namespace

Result<ShellDesktop, ShellError> ShellBus::desktop() {
    // The call has no arguments, and 0 tells call() that filling it in went well.
    return desktopIn(impl_->callForText("GetDesktop", [](sd_bus_message*) { return 0; }),
                     "GetDesktop");
}

Result<ShellDesktop, ShellError> ShellBus::desktopFor(uint32_t window) {
    return desktopIn(impl_->callForText(
                         "GetDesktopFor",
                         [&](sd_bus_message* m) { return sd_bus_message_append(m, "u", window); }),
                     "GetDesktopFor");
}

namespace {

// A call answered with an empty text on success and the reason otherwise.
Status<ShellError> refusedUnlessEmpty(const Result<std::string, ShellError>& why) {
    // Two failures are kept apart: a call that did not get through keeps its kind, and a call that
    // was answered with a text becomes refused with that text as the reason.
    if (!why)
        return Failed{why.error()};
    if (!why.value().empty())
        return Failed{ShellError{ShellError::Kind::refused, why.value()}};
    return Unit{};
}

} // namespace

// `index` counts from 0 while the server's Spaces count from 1, so GnomeServerBackend passes 2 for
// Space 3.
Status<ShellError> ShellBus::moveWindow(uint32_t window, uint32_t index) {
    return refusedUnlessEmpty(impl_->callForText("MoveWindow", [&](sd_bus_message* m) {
        return sd_bus_message_append(m, "uu", window, index);
    }));
}

Status<ShellError> ShellBus::focusWorkspace(uint32_t index) {
    return refusedUnlessEmpty(impl_->callForText(
        "FocusWorkspace", [&](sd_bus_message* m) { return sd_bus_message_append(m, "u", index); }));
}

Status<ShellError> ShellBus::focusWindow(uint32_t window) {
    return refusedUnlessEmpty(impl_->callForText(
        "FocusWindow", [&](sd_bus_message* m) { return sd_bus_message_append(m, "u", window); }));
}

// The action number is passed on unexamined, so judging it is up to the caller.
// AcceleratorActivated later carries an action back to tell which grab was pressed.
Result<uint32_t, ShellError> ShellBus::grabAccelerator(const std::string& accelerator) {
    return impl_->callForOne<uint32_t>("GrabAccelerator", 'u', [&](sd_bus_message* m) {
        return sd_bus_message_append(m, "s", accelerator.c_str());
    });
}

Status<ShellError> ShellBus::ungrabAccelerator(uint32_t action) {
    auto ungrabbed = impl_->callForOne<int>("UngrabAccelerator", 'b', [&](sd_bus_message* m) {
        return sd_bus_message_append(m, "u", action);
    });
    // Just a failed call is reported; whether the extension answered true or false makes no
    // difference here.
    if (!ungrabbed)
        return Failed{ungrabbed.error()};
    return Unit{};
}

Result<std::optional<OwnWindowFacts>, ShellError> ShellBus::ownWindow(const std::string& title) {
    auto text = impl_->callForText("OwnWindow", [&](sd_bus_message* m) {
        return sd_bus_message_append(m, "s", title.c_str());
    });
    if (!text)
        return Failed{text.error()};
    // An empty text means there is no such window, which is a valid answer and not an error. A
    // text that is there but cannot be read is malformed.
    if (text.value().empty())
        return std::optional<OwnWindowFacts>();
    std::optional<OwnWindowFacts> facts = readOwnWindowFacts(text.value());
    if (!facts)
        return Failed{malformed("OwnWindow")};
    return facts;
}

// False says that the extension answered but did not place the window; an error says that the call
// itself failed.
Result<bool, ShellError> ShellBus::placeOwnWindow(uint32_t window, int x, int y) {
    auto placed = impl_->callForOne<int>("PlaceOwnWindow", 'b', [&](sd_bus_message* m) {
        return sd_bus_message_append(m, "uii", window, x, y);
    });
    if (!placed)
        return Failed{placed.error()};
    return placed.value() != 0;
}

Result<bool, ShellError> ShellBus::activateOwnWindow(uint32_t window) {
    auto activated = impl_->callForOne<int>("ActivateOwnWindow", 'b', [&](sd_bus_message* m) {
        return sd_bus_message_append(m, "u", window);
    });
    if (!activated)
        return Failed{activated.error()};
    return activated.value() != 0;
}

// Subscribes first and asks for the present owner afterwards. The other way round, an owner change
// between the answer and the subscription would go unnoticed. The handlers merely fill the queue,
// so the listener hears nothing before dispatch().
Status<ShellError> ShellBus::listen(Listener listener) {
    impl_->listener = std::move(listener);
    const std::string ownerRule =
        std::string("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                    "member='NameOwnerChanged',arg0='") +
        kBusName + "'";
    const std::string extensionRule =
        std::string("type='signal',path='") + kPath + "',interface='" + kInterface + "'";
    for (const auto& [rule, handler] :
         {std::pair{ownerRule, &Impl::onOwnerChanged}, std::pair{extensionRule, &Impl::onSignal}}) {
        sd_bus_slot* slot = nullptr;
        const int r = sd_bus_add_match(impl_->bus, &slot, rule.c_str(), handler, impl_.get());
        // A slot added before the failure stays in `slots` and is released with the connection.
        if (r < 0)
            return Failed{ShellError{ShellError::Kind::noBus, std::strerror(-r)}};
        impl_->slots.push_back(slot);
    }
    // Who holds the name now; from here on NameOwnerChanged tells.
    BusError error;
    sd_bus_message* reply = nullptr;
    const int r =
        sd_bus_call_method(impl_->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetNameOwner", &error.e, &reply, "s", kBusName);
    Message answer(reply);
    const char* owner = nullptr;
    // Having no owner is not a failure: the extension may simply not be running yet. `owner` then
    // stays empty and its signals are ignored until NameOwnerChanged names one.
    if (r >= 0 && sd_bus_message_read(answer.get(), "s", &owner) >= 0 && owner)
        impl_->owner = owner;
    return Unit{};
}

// The descriptor belongs to sd-bus: it may be watched but not closed, and it is valid as long as
// this object lives.
int ShellBus::fd() const {
    return sd_bus_get_fd(impl_->bus);
}

bool ShellBus::dispatch() {
    int r = 0;
    // A positive result means there may be more to do, 0 that nothing is left, and a negative one
    // that processing failed. The handlers fill `heard` meanwhile.
    while ((r = sd_bus_process(impl_->bus, nullptr)) > 0) {
    }
    // Delivered only now: a listener may call the extension, which must not
    // happen while sd-bus is still handing out messages.
    std::vector<Heard> heard;
    // Swapped out so that the loop runs over a list of its own. Whatever a listener's call causes
    // to be queued lands in the emptied member and waits for the next dispatch().
    heard.swap(impl_->heard);
    const Listener& to = impl_->listener;
    for (const Heard& h : heard) {
        switch (h.kind) {
        case Heard::Kind::accelerator:
            if (to.accelerator)
                to.accelerator(h.number);
            break;
        case Heard::Kind::changed:
            if (to.desktopChanged)
                to.desktopChanged(h.change, h.number);
            break;
        case Heard::Kind::presence:
            if (to.presence)
                to.presence(h.present);
            break;
        }
    }
    // Checked after delivery, so events read before a connection broke still reach the listener.
    // sd_bus_is_open() can return a negative error, hence the comparison with 0.
    return r >= 0 && sd_bus_is_open(impl_->bus) > 0;
}

} // namespace vantorel::gnome
