#pragma once
// Observable models: every assignment of a published property notifies the
// model's observers first, also when the value is equal, and then stores it.
// Observers run on the thread that assigns (the main thread for every model
// of the front ends); a view re-reads the whole model when told.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vantorel {

class ObservableModel {
  public:
    using Observer = std::function<void()>;

    // Observers stay for the life of the model.
    void observe(Observer observer) { observers_.push_back(std::move(observer)); }

  protected:
    // "About to change": observers read the old values if they look now.
    void willChange() const {
        for (const Observer& observer : observers_)
            observer();
    }

  private:
    std::vector<Observer> observers_;
};

// One published property of an ObservableModel.
template <class T> class Published {
  public:
    explicit Published(const std::function<void()>& willChange, T initial = T{})
        : willChange_(willChange), value_(std::move(initial)) {}

    const T& get() const { return value_; }
    operator const T&() const { return value_; }
    Published& operator=(T value) {
        willChange_();
        value_ = std::move(value);
        return *this;
    }

  private:
    std::function<void()> willChange_;
    T value_;
};

} // namespace vantorel
