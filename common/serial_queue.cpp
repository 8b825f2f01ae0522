/*
 * Runs work off the caller's thread, either in order on a queue's one worker or on a detached
 * thread per item. async() and runWorker() share items_ and stopping_ under mutex_; the destructor
 * sets stopping_ and joins once the worker has drained the queue.
 */
#include "common/serial_queue.h"

#include "common/clock.h"
#include "common/main_queue.h"

#include <atomic>

namespace vantorel {

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

void SerialQueue::async(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(work));
        // Tested under the mutex, so two first submissions at once cannot both start a worker.
        if (!worker_.joinable())
            worker_ = std::thread([this] { runWorker(); });
    }
    wake_.notify_one();
}

void SerialQueue::runWorker() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !items_.empty(); });
        if (items_.empty())
            return; // stopping, and everything submitted has run
        std::function<void()> work = std::move(items_.front());
        items_.pop_front();
        // Work runs unlocked, so it may call async() on this same queue without deadlock.
        lock.unlock();
        work();
        lock.lock();
    }
}

namespace {
std::atomic<int> inFlight{0};
}

void asyncBackground(std::function<void()> work) {
    // Counted before the thread exists, so the item is in the count as soon as this returns. A
    // delayed item counts while it sleeps too.
    inFlight.fetch_add(1);
    std::thread([work = std::move(work)] {
        work();
        inFlight.fetch_sub(1);
    }).detach();
}

int backgroundWorkInFlight() {
    return inFlight.load();
}

void asyncAfter(std::chrono::nanoseconds delay, std::function<void()> work) {
    asyncBackground([delay, work = std::move(work)] {
        clock().sleepFor(delay);
        work();
    });
}

namespace {

class DefaultMainQueue final : public MainQueue {
  public:
    void post(std::function<void()> work) override { queue_.async(std::move(work)); }

  private:
    SerialQueue queue_{"main"};
};

std::atomic<MainQueue*> installedMain{nullptr};

} // namespace

// The default is made on first use, after the statics its work may touch (the
// notification state, say), so at exit its worker is joined before they go.
MainQueue& mainQueue() {
    // Acquire pairs with the release in installMainQueue(), so the queue's construction is visible
    // here.
    if (MainQueue* q = installedMain.load(std::memory_order_acquire))
        return *q;
    static DefaultMainQueue fallback;
    return fallback;
}

void installMainQueue(MainQueue* queue) {
    installedMain.store(queue, std::memory_order_release);
}

} // namespace vantorel
