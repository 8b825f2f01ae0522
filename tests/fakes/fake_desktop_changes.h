#pragma once
// A desktop-changes seam the test fires by hand, installed for its lifetime.

#include "spaces/desktop_changes.h"

#include <functional>

namespace vantorel::test {

class FakeDesktopChanges : public DesktopChanges {
  public:
    FakeDesktopChanges() { installDesktopChanges(this); }
    ~FakeDesktopChanges() override { installDesktopChanges(nullptr); }

    void start(std::function<void(const DesktopChange&)> changed) override {
        ++starts;
        changed_ = std::move(changed);
    }
    void stop() override {
        ++stops;
        changed_ = nullptr;
    }

    bool watching() const { return static_cast<bool>(changed_); }
    // What the window system would report: one change, as the seam sees it.
    void fire(const DesktopChange& change = {}) {
        if (changed_)
            changed_(change);
    }

    int starts = 0, stops = 0;

  private:
    std::function<void(const DesktopChange&)> changed_;
};

} // namespace vantorel::test
