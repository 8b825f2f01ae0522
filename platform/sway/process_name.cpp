/*
 * Reads a process's name from procfs; a pid below 1 or an unreadable file gives an empty string.
 */
#include "platform/sway/process_name.h"

#include <fstream>

namespace vantorel::sway {

std::string processName(int32_t pid) {
    if (pid <= 0)
        return {};
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

} // namespace vantorel::sway
