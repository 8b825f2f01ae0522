#pragma once
// The main-queue seam: work that must run on the main thread (the front ends'
// thread). The application installs its event loop; tests install a queue they
// drain themselves.

#include <functional>

namespace vantorel {

class MainQueue {
  public:
    virtual ~MainQueue() = default;
    // Called from any thread; `work` runs later on the main thread, in order.
    virtual void post(std::function<void()> work) = 0;
};

MainQueue& mainQueue();
// Null restores the default: a serial queue standing in for the main thread.
void installMainQueue(MainQueue* queue);

} // namespace vantorel
