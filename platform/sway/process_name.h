#pragma once
// Process names (/proc/PID/comm), each read once per lookup set.

#include <cstdint>
#include <string>
#include <unordered_map>

namespace vantorel::sway {

std::string processName(int32_t pid);

class ProcessNames {
  public:
    const std::string& of(int32_t pid) {
        auto [it, fresh] = names_.try_emplace(pid);
        if (fresh)
            it->second = processName(pid);
        return it->second;
    }

  private:
    std::unordered_map<int32_t, std::string> names_;
};

} // namespace vantorel::sway
