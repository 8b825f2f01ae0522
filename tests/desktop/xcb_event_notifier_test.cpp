// X events on the Qt event loop against a real X server: events that a reply
// read pulled into xcb's queue are handled although the socket stays quiet.

#include "platform/qt/qt_event_loop.h"
#include "platform/x11/event_reader.h"
#include "qt_wait.h"
#include "test_desktop.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>
#include <poll.h>
#include <vector>
#include <xcb/xcb.h>

namespace vantorel::test {
namespace {

bool socketReadable(xcb_connection_t* c) {
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

TEST(XcbEventNotifierOnDesktop, HandlesEventsAReplyReadPulledIntoXcbsQueue) {
    coreApplication();
    // No window manager: nothing but this test talks to the connection.
    TestDesktop desktop({.desktops = 1, .startWindowManager = false});
    xcb_connection_t* c = xcb_connect(desktop.display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, 0, window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);

    std::vector<xcb_atom_t> changed;
    {
        qt::QtEventLoop loop;
        x11::EventReader reader(loop, c, [&](const xcb_generic_event_t* event) {
            if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY)
                changed.push_back(
                    reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom);
        });
        QCoreApplication::processEvents();

        // As a grab made from a menu action would: two events, then a reply read on the main
        // thread, which takes the events off the socket into xcb's queue.
        const char text[] = "x";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            1, text);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_ICON_NAME,
                            XCB_ATOM_STRING, 8, 1, text);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        ASSERT_FALSE(socketReadable(c)) << "the events must wait in xcb's queue, not the socket";

        EXPECT_TRUE(spinUntil([&] { return changed.size() == 2; }))
            << "handled " << changed.size() << " of the 2 queued events";
        EXPECT_EQ(changed, (std::vector<xcb_atom_t>{XCB_ATOM_WM_NAME, XCB_ATOM_WM_ICON_NAME}));
    }
    xcb_disconnect(c);
}

} // namespace
} // namespace vantorel::test
