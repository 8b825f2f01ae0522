/*
 * Answers each permission question with a round trip to the X server: connectionWorks() asks for
 * the input focus and waits, and a missing reply counts as not granted, whatever the prompt
 * argument.
 */
#include "platform/x11/x11_permissions.h"

namespace vantorel::x11 {

bool X11Permissions::connectionWorks() const {
    Connection* conn = conn_.get();
    if (!conn || conn->broken())
        return false;
    Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(conn->xcb(), xcb_get_input_focus(conn->xcb()), nullptr));
    return reply != nullptr;
}

bool X11Permissions::isProcessTrusted(bool) {
    return connectionWorks();
}

bool X11Permissions::preflightListenEventAccess() {
    return connectionWorks();
}

bool X11Permissions::requestListenEventAccess() {
    return connectionWorks();
}

} // namespace vantorel::x11
