// The floor the picker is measured against: an already-running Qt Widgets
// process that, on a grabbed key (ctrl+alt+super+0), shows a new small
// always-on-top tool window under the pointer with a few labels and buttons,
// and drops it on the next press. No reads of the window system beyond the
// key; started by picker_bench.

#include "floor_window.h"
#include "platform/x11/connection.h"
#include "platform/x11/x11_hot_keys.h"

#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QSocketNotifier>
#include <X11/keysym.h>
#include <cstdio>
#include <cstdlib>
#include <xcb/xcb.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    auto conn = vantorel::x11::Connection::open();
    if (!conn)
        return 1;
    xcb_connection_t* c = conn->xcb();
    const auto key = vantorel::x11::keycodeForKeysym(c, XK_0);
    if (!key)
        return 1;
    const std::uint16_t mods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
    if (xcb_generic_error_t* error =
            xcb_request_check(c, xcb_grab_key_checked(c, 1, conn->root(), mods, *key,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC))) {
        std::fprintf(stderr, "picker_floor: cannot grab the key (error %d)\n", error->error_code);
        std::free(error);
        return 1;
    }

    QPointer<QWidget> shown;
    auto toggle = [&] {
        vantorel::bench::toggleFloorWindow(shown, [](QWidget* w) {
            const QPoint p = QCursor::pos();
            w->move(p.x() - w->width() / 2, p.y() + 10);
        });
    };
    QSocketNotifier notifier(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    auto drain = [&] {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS)
                toggle();
            std::free(event);
        }
    };
    QObject::connect(&notifier, &QSocketNotifier::activated, drain);
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
