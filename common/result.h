#pragma once
// A value or the typed error that stopped it. Errors are returned to the direct
// caller; only the front ends turn them into text.

#include <utility>
#include <variant>

namespace vantorel {

template <typename E> struct Failed { E error; };
template <typename E> Failed(E) -> Failed<E>;

template <typename T, typename E> class Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failed<E> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const E& error() const { return std::get<1>(state_); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

  private:
    std::variant<T, E> state_;
};

// For operations that produce nothing on success.
struct Unit {
    bool operator==(const Unit&) const = default;
};

template <typename E> using Status = Result<Unit, E>;

} // namespace vantorel
