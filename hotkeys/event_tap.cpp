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
Installed<EventTapService> installed{&noEventTaps};

} // namespace

EventTapService& eventTapService() {
    return installed.get();
}

void installEventTapService(EventTapService* service) {
    installed.install(service);
}

} // namespace vantorel
