/*
 * Converts stored numbers to the width a caller asks for and looks into dictionaries without
 * throwing. The integer conversions share convert(), which picks the cast by the kind held.
 * Doubles go through fromDouble(), because casting one that is out of range is undefined in C++.
 */
#include "spaces/value.h"

#include <cmath>
#include <limits>

namespace vantorel {

namespace {

template <typename To> To fromDouble(double d) {
    if (std::isnan(d))
        return 0;
    const double t = std::trunc(d);
    // The bounds are powers of two (or their negatives), exact in a double.
    const double lo = static_cast<double>(std::numeric_limits<To>::min());
    // The 64-bit maxima have no exact double, so the bound is built from half: for uint32_t,
    // 2147483647 + 1 doubled gives 4294967296, the first value too large.
    const double hiExclusive = static_cast<double>(std::numeric_limits<To>::max() / 2 + 1) * 2.0;
    if (t < lo || t >= hiExclusive)
        return 0;
    return static_cast<To>(t);
}

template <typename To> To convert(const std::variant<int64_t, uint64_t, double>& v) {
    if (auto* i = std::get_if<int64_t>(&v))
        return static_cast<To>(*i);
    // Wraps when narrowing: 4294967297 read as uint32_t gives 1.
    if (auto* u = std::get_if<uint64_t>(&v))
        return static_cast<To>(*u);
    return fromDouble<To>(std::get<double>(v));
}

} // namespace

uint64_t Number::toU64() const {
    return convert<uint64_t>(v_);
}
uint32_t Number::toU32() const {
    return convert<uint32_t>(v_);
}
int32_t Number::toI32() const {
    return convert<int32_t>(v_);
}
int64_t Number::toI64() const {
    return convert<int64_t>(v_);
}

double Number::toDouble() const {
    if (auto* i = std::get_if<int64_t>(&v_))
        return static_cast<double>(*i);
    if (auto* u = std::get_if<uint64_t>(&v_))
        return static_cast<double>(*u);
    return std::get<double>(v_);
}

const Value* Value::find(std::string_view key) const {
    const Dict* d = dict();
    if (!d)
        return nullptr;
    auto it = d->find(key);
    return it == d->end() ? nullptr : &it->second;
}

// An empty list passes, so having no displays is not a failure.
bool isListOfDicts(const Value& v) {
    const Value::List* l = v.list();
    if (!l)
        return false;
    for (const Value& e : *l)
        if (!e.dict())
            return false;
    return true;
}

} // namespace vantorel
