#pragma once
// A serial work queue: one worker thread runs submitted items one at a time,
// first in first out. The thread starts on the first submission and lives as
// long as the queue.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vantorel {

class SerialQueue {
  public:
    explicit SerialQueue(std::string label) : label_(std::move(label)) {}
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }
    void async(std::function<void()> work);

  private:
    void runWorker();

    const std::string label_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> items_;
    std::thread worker_;
    bool stopping_ = false;
};

// Runs one work item after a delay on a background thread (measured with the
// installed clock).
void asyncAfter(std::chrono::nanoseconds delay, std::function<void()> work);
// Runs one work item on a background thread.
void asyncBackground(std::function<void()> work);
// How many items given to asyncBackground or asyncAfter have not finished yet.
int backgroundWorkInFlight();

} // namespace vantorel
