#include "common/log.h"

#include <unistd.h>

#include <atomic>

#include "common/app_info.h"

namespace vantorel::Log {

namespace {

void writeStderr(const std::string& line) {
    // One write per line so that lines from several threads do not interleave.
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n <= 0)
            return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

class StderrSink final : public Sink {
public:
    void write(const Entry& e) override {
        writeStderr(std::string(kAppID) + "[" + categoryName(e.category) + "] " +
                    (e.level == Level::error ? "error: " : "") + e.message + "\n");
    }
};

StderrSink stderrSink;
std::atomic<Sink*> installed{&stderrSink};

void emit(Category category, Level level, std::string_view message) {
    installed.load(std::memory_order_acquire)->write({category, level, std::string(message)});
}

} // namespace

const char* categoryName(Category category) {
    switch (category) {
    case Category::general:
        return "general";
    case Category::space:
        return "space";
    case Category::picker:
        return "picker";
    }
    return "general";
}

void installSink(Sink* sink) {
    installed.store(sink ? sink : &stderrSink, std::memory_order_release);
}

void Logger::info(std::string_view message) const { emit(category_, Level::info, message); }
void Logger::error(std::string_view message) const { emit(category_, Level::error, message); }

void console(std::string_view message) { writeStderr(std::string(message) + "\n"); }

} // namespace vantorel::Log
