#pragma once
// A desktop-changes seam the test fires by hand, installed for its lifetime.

#include "spaces/desktop_changes.h"

#include <functional>

namespace vantorel::test {

class FakeDesktopChanges : public DesktopChanges {
  public:
    FakeDesktopChanges() { installDesktopChanges(this); }
    ~FakeDesktopChanges() override { installDesktopChanges(nullptr); }

    void start(std::function<void()> changed) override {
        ++starts;
        changed_ = std::move(changed);
    }
    void stop() override {
        ++stops;
        changed_ = nullptr;
    }

    bool watching() const { return static_cast<bool>(changed_); }
    // What the window system would report: one change, as the seam sees it.
    void fire() {
        if (changed_)
            changed_();
    }

    int starts = 0, stops = 0;

  private:
    std::function<void()> changed_;
};

} // namespace vantorel::test
