#pragma once
// Observable models: every assignment of a published property notifies the
// model's observers first, also when the value is equal, and then stores it.
// Observers run on the thread that assigns (the main thread for every model
// of the front ends); a view re-reads the whole model when told.

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vantorel {

class ObservableModel {
  public:
    using Observer = std::function<void()>;
    using ObserverID = std::size_t;

    // Observers stay until removed, or for the life of the model.
    ObserverID observe(Observer observer) {
        observers_.push_back({nextObserverID_, std::move(observer)});
        return nextObserverID_++;
    }
    // For observers that end before the model (a view rebuilt at every opening).
    void removeObserver(ObserverID id) {
        std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
    }

  protected:
    // "About to change": observers read the old values if they look now.
    void willChange() const {
        // A copy: an observer may remove itself (or another) while told.
        const auto observers = observers_;
        for (const auto& entry : observers)
            entry.second();
    }

  private:
    std::vector<std::pair<ObserverID, Observer>> observers_;
    ObserverID nextObserverID_ = 1;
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
