#pragma once
// The system log on Linux: the systemd journal when it is reachable, standard
// error otherwise.

#include <string>
#include <vector>

#include "common/log.h"

namespace vantorel::sys {

inline constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

// Writes each entry to the journal with our identifier, its priority, the
// application id as subsystem and its category. Should the journal go away
// later, entries fall back to standard error one by one.
class JournalLogSink final : public Log::Sink {
public:
    void write(const Log::Entry& entry) override;
};

// The journal fields of one entry, "NAME=value" each, in the order sent.
std::vector<std::string> journalFields(const Log::Entry& entry);

// True when a journal listens on the datagram socket at `socketPath`.
bool journalReachable(const std::string& socketPath = kJournalSocket);

enum class SystemLog { journal, standardError };

// Picks the journal when reachable at `socketPath`, else standard error, and
// installs that sink for the rest of the process. Called once at start-up.
SystemLog installSystemLog(const std::string& socketPath = kJournalSocket);

} // namespace vantorel::sys
