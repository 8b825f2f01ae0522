/*
 * Formats log entries as journal datagrams and sends them over a Unix socket, printing an entry
 * through Log::console when its send fails. Installation probes the socket once and chooses the
 * sink; from then on each write builds the fields, packs them into one datagram and sends it.
 */
#include "platform/linux/journal_log_sink.h"

#include "common/app_info.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vantorel::sys {

namespace {

// syslog priorities: informational and error.
constexpr int kPriorityInfo = 6;
constexpr int kPriorityError = 3;

// None for an empty path or one that does not fit in sun_path together with its terminating NUL,
// which is why the test is >= and the copy takes size() + 1 bytes.
std::optional<sockaddr_un> socketAddress(const std::string& path) {
    sockaddr_un addr{};
    if (path.empty() || path.size() >= sizeof(addr.sun_path))
        return std::nullopt;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

} // namespace

// Each string must hold a '=', because journalDatagram splits there. Only the first one counts, so
// a message may contain more.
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

std::string journalDatagram(const std::vector<std::string>& fields) {
    std::string out;
    for (const std::string& field : fields) {
        const size_t eq = field.find('=');
        const std::string_view value = std::string_view(field).substr(eq + 1);
        if (value.find('\n') == std::string_view::npos) {
            out += field;
        } else {
            out.append(field, 0, eq);
            out += '\n';
            // The length goes out lowest byte first on any host. For "MESSAGE=a\nb" the value has
            // 3 bytes, so after "MESSAGE\n" come 03 and seven zero bytes, then the value and a
            // closing newline.
            uint64_t size = value.size();
            for (int i = 0; i < 8; ++i, size >>= 8)
                out += static_cast<char>(size & 0xFF);
            out += value;
        }
        out += '\n';
    }
    return out;
}

// A failed socket() leaves fd_ at -1 and is not reported here; write() tests for it and uses the
// console.
JournalLogSink::JournalLogSink(std::string socketPath)
    : socketPath_(std::move(socketPath)), fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}

JournalLogSink::~JournalLogSink() {
    if (fd_ >= 0)
        ::close(fd_);
}

void JournalLogSink::write(const Log::Entry& entry) {
    // Addressed on every send rather than connected once: a restarted journal
    // is found again.
    const auto addr = socketAddress(socketPath_);
    const std::string datagram = journalDatagram(journalFields(entry));
    // A datagram is sent whole or not at all, so any other result, such as one too large for the
    // socket, means the journal did not get the entry and the console prints it.
    if (fd_ >= 0 && addr &&
        ::sendto(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&*addr),
                 sizeof(*addr)) == static_cast<ssize_t>(datagram.size()))
        return;
    Log::console(std::string(kAppID) + "[" + Log::categoryName(entry.category) + "] " +
                 (entry.level == Log::Level::error ? "error: " : "") + entry.message);
}

// Connecting a datagram socket sends nothing; it succeeds only if a datagram socket is bound at
// that path and this process may write to it.
bool journalReachable(const std::string& socketPath) {
    const auto addr = socketAddress(socketPath);
    if (!addr)
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) == 0;
    ::close(fd);
    return connected;
}

SystemLog installSystemLog(const std::string& socketPath) {
    if (!journalReachable(socketPath)) {
        Log::installSink(nullptr);
        return SystemLog::standardError;
    }
    // Kept to the end of the process: any thread may still be logging then.
    static std::mutex mutex;
    // A deque never moves its elements when it grows at the end, so a sink installed by an earlier
    // call keeps its address. JournalLogSink can be neither copied nor moved, which rules out a
    // growing vector.
    static auto* sinks = new std::deque<JournalLogSink>;
    // Guards the deque should two threads install at once; each successful call adds another sink
    // and closes none.
    std::lock_guard lock(mutex);
    Log::installSink(&sinks->emplace_back(socketPath));
    return SystemLog::journal;
}

} // namespace vantorel::sys
