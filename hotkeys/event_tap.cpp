/*
 * The default service answers every tap request with null, so callers meet the ordinary refusal
 * until a real service is installed.
 */
#include "hotkeys/event_tap.h"

#include "common/installed.h"

namespace vantorel {

namespace {

class NoEventTaps final : public EventTapService {
  public:
    TapRef tapCreate(std::uint64_t, Callback, void*) override { return nullptr; }
    void openInputMonitoringSettings() override {}
};

NoEventTaps noEventTaps;

} // namespace

VANTOREL_SEAM_SLOT(EventTapService, eventTapService, installEventTapService, &noEventTaps)

} // namespace vantorel
