/*
 * Each fake registers itself with its seam's install function in its constructor and passes null
 * there in its destructor, so a test only has to keep the object alive while the code under test
 * runs. Calls coming in through the seam are recorded under a mutex, and the test reads them back
 * as copies, which stay valid while other threads go on recording. Callbacks and queued work run
 * after the lock is released, so they may call back into the same fake. CapturingNotify and
 * ManualMainQueue also hold a condition variable, on which a test can wait for another thread.
 */
#pragma once
// Fakes of the time, log, notification and main-queue seams.

#include "common/clock.h"
#include "common/log.h"
#include "common/main_queue.h"
#include "common/notify.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::test {

// Virtual time: sleeping returns at once and moves the clock on, unless the
// test sets the time by hand.
class FakeClock : public Clock {
  public:
    TimePoint now() override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    // On a new clock, sleepFor(250ms) appends 250ms to sleeps_ and now() then gives one hour plus
    // 250ms. With advanceOnSleep false the sleep is still recorded, but the time stays put until
    // set().
    void sleepFor(std::chrono::nanoseconds d) override {
        {
            std::lock_guard lock(mutex_);
            sleeps_.push_back(d);
            if (advanceOnSleep)
                now_ += d;
        }
        // Called outside the lock: mutex_ is not recursive, so a hook that calls now(), set() or
        // sleeps() would otherwise deadlock.
        if (onSleep)
            onSleep(d);
    }
    // Counts from the same one-hour base as a new clock, so set(5s) means 1h 5s after the epoch.
    // It replaces the time rather than adding to it, and can therefore move it backwards.
    void set(std::chrono::seconds sinceStart) {
        std::lock_guard lock(mutex_);
        now_ = TimePoint{} + std::chrono::hours(1) + sinceStart;
    }
    std::vector<std::chrono::nanoseconds> sleeps() {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }
    std::atomic<bool> advanceOnSleep{true};
    // Runs after each sleep, on the sleeping thread; set before anything sleeps.
    std::function<void(std::chrono::nanoseconds)> onSleep;

    FakeClock() { installClock(this); }
    // Runs before the members are destroyed, so the seam lets go of the clock while its mutex
    // still exists.
    ~FakeClock() override { installClock(nullptr); }

  private:
    std::mutex mutex_;
    // An hour past the epoch, so subtracting up to an hour from now() does not go below zero.
    TimePoint now_ = TimePoint{} + std::chrono::hours(1);
    std::vector<std::chrono::nanoseconds> sleeps_;
};

class CapturingLog : public Log::Sink {
  public:
    void write(const Log::Entry& e) override {
        std::lock_guard lock(mutex_);
        entries_.push_back(e);
    }
    std::vector<Log::Entry> entries() {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    // "info general: text" lines, for compact assertions.
    std::vector<std::string> lines() {
        // entries() has already copied under the lock, so the formatting runs unlocked. Any level
        // other than info is printed as "error".
        std::vector<std::string> out;
        for (const auto& e : entries())
            out.push_back(std::string(e.level == Log::Level::info ? "info " : "error ") +
                          Log::categoryName(e.category) + ": " + e.message);
        return out;
    }
    CapturingLog() { Log::installSink(this); }
    ~CapturingLog() override { Log::installSink(nullptr); }

  private:
    std::mutex mutex_;
    std::vector<Log::Entry> entries_;
};

// A notification center that records every request and answers with the
// status, grant and add error the test sets. Completions run at once on the
// calling thread.
class CapturingNotify : public Notify::NotificationCenter {
  public:
    struct Request {
        std::string identifier, title, body;
        std::thread::id thread;
    };

    // The error is copied out under the lock and the completion runs without it. Grant and error
    // are independent: after failAuthWith() alone the completion still gets true together with the
    // error.
    void requestAuthorization(AuthCompletion completion) override {
        authRequests.fetch_add(1);
        std::optional<std::string> error;
        {
            std::lock_guard lock(mutex_);
            error = authError_;
        }
        completion(grant.load(), error);
    }
    void getSettings(SettingsCompletion completion) override {
        settingsRequests.fetch_add(1);
        completion(status.load());
    }
    // A request is recorded even when an add error is set, so requests() also holds the failed
    // ones. Waiters are woken before the completion runs, so waitFor() may return while the
    // completion is still to come.
    void add(const std::string& identifier, const std::string& title, const std::string& body,
             AddCompletion completion) override {
        std::optional<std::string> error;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back({identifier, title, body, std::this_thread::get_id()});
            error = addError_;
            changed_.notify_all();
        }
        completion(error);
    }

    std::vector<Request> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<std::string> bodies() {
        std::vector<std::string> out;
        for (auto& r : requests())
            out.push_back(r.body);
        return out;
    }
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (auto& r : requests())
            out.push_back(r.title);
        return out;
    }
    std::vector<std::string> bodiesStartingWith(const std::string& prefix) {
        std::vector<std::string> out;
        // rfind with position 0 can match only at the start, which makes it a prefix test; an
        // empty prefix matches every body.
        for (auto& b : bodies())
            if (b.rfind(prefix, 0) == 0)
                out.push_back(b);
        return out;
    }
    // Waits (bounded) until a body starting with `prefix` has been shown.
    bool waitFor(const std::string& prefix, std::chrono::seconds bound = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex_);
        // The condition is tested before the first wait, so a body shown earlier counts too. It
        // reads requests_ directly because bodies() would lock mutex_ a second time. False means
        // the bound passed without a match.
        return changed_.wait_for(lock, bound, [&] {
            return std::any_of(requests_.begin(), requests_.end(),
                               [&](const Request& r) { return r.body.rfind(prefix, 0) == 0; });
        });
    }

    // What the center answers.
    std::atomic<int> status{Notify::kStatusAuthorized};
    std::atomic<bool> grant{true};
    // Passing std::nullopt clears the error again.
    void failAuthWith(std::optional<std::string> error) {
        std::lock_guard lock(mutex_);
        authError_ = std::move(error);
    }
    void failAddWith(std::optional<std::string> error) {
        std::lock_guard lock(mutex_);
        addError_ = std::move(error);
    }
    std::atomic<int> authRequests{0}, settingsRequests{0};

    CapturingNotify() { Notify::installNotificationCenter(this); }
    ~CapturingNotify() override { Notify::installNotificationCenter(nullptr); }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Request> requests_;
    std::optional<std::string> authError_, addError_;
};

// A main queue the test drains on its own thread.
class ManualMainQueue : public MainQueue {
  public:
    void post(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(work));
        posted_.notify_all();
    }
    // Waits (bounded) for `n` items, then runs everything queued on this thread.
    size_t drain(size_t n, std::chrono::seconds bound = std::chrono::seconds(30)) {
        std::deque<std::function<void()>> work;
        {
            std::unique_lock lock(mutex_);
            // The result is ignored on purpose of the count: after a timeout, whatever is queued
            // still runs, and the return value tells how many items that was. With two items
            // queued, drain(1) runs both and returns 2; drain(0) does not wait.
            posted_.wait_for(lock, bound, [&] { return items_.size() >= n; });
            // Taking the whole queue lets the items run unlocked. Work that they post lands in the
            // emptied items_ and waits for the next drain().
            work.swap(items_);
        }
        for (auto& w : work)
            w();
        return work.size();
    }
    ManualMainQueue() { installMainQueue(this); }
    ~ManualMainQueue() override { installMainQueue(nullptr); }

  private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> items_;
};

} // namespace vantorel::test
