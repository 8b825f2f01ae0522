#pragma once
// The system log on Linux: the systemd journal when it is reachable, standard
// error otherwise. Entries go to the journal's socket in its native datagram
// form, so that no journal library is linked or loaded.

#include "common/log.h"

#include <string>
#include <vector>

namespace vantorel::sys {

inline constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

// Writes each entry to the journal at `socketPath` with our identifier, its
// priority, the application id as subsystem and its category. Should the
// journal go away later, entries fall back to standard error one by one.
class JournalLogSink final : public Log::Sink {
  public:
    explicit JournalLogSink(std::string socketPath = kJournalSocket);
    ~JournalLogSink() override;
    JournalLogSink(const JournalLogSink&) = delete;
    JournalLogSink& operator=(const JournalLogSink&) = delete;

    void write(const Log::Entry& entry) override;

  private:
    const std::string socketPath_;
    const int fd_;
};

// The journal fields of one entry, "NAME=value" each, in the order sent.
std::vector<std::string> journalFields(const Log::Entry& entry);

// One datagram of the journal's native protocol: "NAME=value\n" per field,
// or, for a value holding a newline, "NAME\n", its length as 64-bit little
// endian, the value and "\n".
std::string journalDatagram(const std::vector<std::string>& fields);

// True when a journal listens on the datagram socket at `socketPath`.
bool journalReachable(const std::string& socketPath = kJournalSocket);

enum class SystemLog { journal, standardError };

// Picks the journal when reachable at `socketPath`, else standard error, and
// installs that sink for the rest of the process. Called once at start-up.
SystemLog installSystemLog(const std::string& socketPath = kJournalSocket);

} // namespace vantorel::sys
