#pragma once
// The window server's dictionaries: strings, numbers, lists and string-keyed
// dictionaries. Numbers keep the exact kind they were given as (signed or
// unsigned integer, or floating point) so that 64-bit ids survive unchanged.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vantorel {

class Number {
  public:
    Number(int64_t v) : v_(v) {}
    Number(uint64_t v) : v_(v) {}
    Number(int v) : v_(int64_t{v}) {}
    Number(unsigned v) : v_(uint64_t{v}) {}
    Number(double v) : v_(v) {}

    bool isInteger() const { return !std::holds_alternative<double>(v_); }

    // Integers convert like a fixed-width cast (two's complement, wrapping);
    // floating-point values are truncated toward zero and give 0 when they do
    // not fit the target (or are NaN).
    uint64_t toU64() const;
    uint32_t toU32() const;
    int32_t toI32() const;
    int64_t toI64() const;
    double toDouble() const;

    bool operator==(const Number&) const = default;

  private:
    std::variant<int64_t, uint64_t, double> v_;
};

class Value {
  public:
    using List = std::vector<Value>;
    using Dict = std::map<std::string, Value, std::less<>>;

    Value(std::string s) : v_(std::move(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(Number n) : v_(n) {}
    Value(int n) : v_(Number(n)) {}
    Value(int64_t n) : v_(Number(n)) {}
    Value(uint64_t n) : v_(Number(n)) {}
    Value(unsigned n) : v_(Number(n)) {}
    Value(double n) : v_(Number(n)) {}
    Value(List l) : v_(std::move(l)) {}
    Value(Dict d) : v_(std::move(d)) {}

    const std::string* string() const { return std::get_if<std::string>(&v_); }
    const Number* number() const { return std::get_if<Number>(&v_); }
    const List* list() const { return std::get_if<List>(&v_); }
    const Dict* dict() const { return std::get_if<Dict>(&v_); }

    // The member `key` of a dictionary; null when this is no dictionary or
    // the key is absent.
    const Value* find(std::string_view key) const;

    bool operator==(const Value&) const = default;

  private:
    std::variant<std::string, Number, List, Dict> v_;
};

// True when `v` is a list whose every element is a dictionary.
bool isListOfDicts(const Value& v);

} // namespace vantorel
