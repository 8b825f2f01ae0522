#pragma once
// The main-queue seam on Qt: work runs on the application object's thread
// through its event loop.

#include "common/main_queue.h"

namespace vantorel::qt {

class QtMainQueue final : public MainQueue {
  public:
    // Needs a QCoreApplication (or subclass); without one the work is dropped
    // with a console diagnostic, as there is no main loop to run it.
    void post(std::function<void()> work) override;
};

} // namespace vantorel::qt
