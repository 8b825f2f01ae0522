/*
 * Turns each Logger call into an Entry and hands it to the installed sink, which until replaced
 * writes a line to standard error. Both Logger methods go through emit(), which looks up the sink
 * on each call, so a sink installed later also serves the constant loggers. console() bypasses the
 * sink and writes directly.
 */
#include "common/log.h"

#include "common/app_info.h"
#include "common/fd.h"
#include "common/installed.h"

#include <unistd.h>

namespace vantorel::Log {

namespace {

class StderrSink final : public Sink {
  public:
    void write(const Entry& e) override {
        writeAll(STDERR_FILENO, std::string(kAppID) + "[" + categoryName(e.category) + "] " +
                                    (e.level == Level::error ? "error: " : "") + e.message + "\n");
    }
};

StderrSink stderrSink;
Installed<Sink> installed{&stderrSink};

void emit(Category category, Level level, std::string_view message) {
    installed.get().write({category, level, std::string(message)});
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
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "general";
}

void installSink(Sink* sink) {
    installed.install(sink);
}

void Logger::info(std::string_view message) const {
    emit(category_, Level::info, message);
}
void Logger::error(std::string_view message) const {
    emit(category_, Level::error, message);
}

// One write per line, so that lines from several threads do not interleave.
void console(std::string_view message) {
    writeAll(STDERR_FILENO, std::string(message) + "\n");
}

} // namespace vantorel::Log
