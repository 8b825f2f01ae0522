#pragma once
// The Qt event loop as the window system's platform sees it: each watched
// descriptor is a socket notifier on the main thread.

#include "platform/platform.h"

#include <memory>
#include <vector>

class QSocketNotifier;

namespace vantorel::qt {

class QtEventLoop final : public EventLoop {
  public:
    // Needs a QCoreApplication, on its thread.
    QtEventLoop();
    ~QtEventLoop() override;
    QtEventLoop(const QtEventLoop&) = delete;
    QtEventLoop& operator=(const QtEventLoop&) = delete;

    void watch(int fd, std::function<bool()> readable, std::function<void()> idle) override;
    void unwatch(int fd) override;

  private:
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers_;
};

} // namespace vantorel::qt
