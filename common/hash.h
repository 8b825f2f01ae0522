#pragma once

#include <cstddef>
#include <functional>

namespace vantorel {

// Folds the hash of `v` into `seed`, field by field in declared order.
template <typename T> void hashCombine(std::size_t& seed, const T& v) {
    seed ^= std::hash<T>{}(v) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace vantorel
