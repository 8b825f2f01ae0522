/*
 * Bundles pointers to its own members, so it must outlive the bundle.
 */
#include "platform/command_line_platform.h"

namespace vantorel {

Seams CommandLinePlatform::seams() {
    Seams s;
    s.windowServer = &windowServer_;
    s.accessibility = &accessibility_;
    return s;
}

} // namespace vantorel
