#include "platform/linux/journal_log_sink.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cstring>

#include "common/app_info.h"

namespace vantorel::sys {

namespace {

// syslog priorities: informational and error.
constexpr int kPriorityInfo = 6;
constexpr int kPriorityError = 3;

} // namespace

std::vector<std::string> journalFields(const Log::Entry& entry) {
    return {
        "MESSAGE=" + entry.message,
        std::string("PRIORITY=") +
            std::to_string(entry.level == Log::Level::error ? kPriorityError : kPriorityInfo),
        "SYSLOG_IDENTIFIER=vantorel",
        std::string("VANTOREL_SUBSYSTEM=") + kAppID,
        std::string("VANTOREL_CATEGORY=") + Log::categoryName(entry.category),
    };
}

void JournalLogSink::write(const Log::Entry& entry) {
    // sendv rather than send: a message may hold newlines or '%'.
    std::vector<std::string> fields = journalFields(entry);
    std::vector<iovec> iov;
    iov.reserve(fields.size());
    for (auto& f : fields)
        iov.push_back({f.data(), f.size()});
    if (sd_journal_sendv(iov.data(), static_cast<int>(iov.size())) >= 0)
        return;
    Log::console(std::string(kAppID) + "[" + Log::categoryName(entry.category) + "] " +
                 (entry.level == Log::Level::error ? "error: " : "") + entry.message);
}

bool journalReachable(const std::string& socketPath) {
    sockaddr_un addr{};
    if (socketPath.empty() || socketPath.size() >= sizeof(addr.sun_path))
        return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return connected;
}

SystemLog installSystemLog(const std::string& socketPath) {
    static JournalLogSink journal;
    if (journalReachable(socketPath)) {
        Log::installSink(&journal);
        return SystemLog::journal;
    }
    Log::installSink(nullptr);
    return SystemLog::standardError;
}

} // namespace vantorel::sys
