#pragma once
// The system log: one subsystem (the application id), three categories, two
// levels. Messages are fully rendered before they reach a sink.

#include <string>
#include <string_view>

namespace vantorel::Log {

enum class Category { general, space, picker };
enum class Level { info, error };

const char* categoryName(Category category);

struct Entry {
    Category category;
    Level level;
    std::string message;
};

class Sink {
  public:
    virtual ~Sink() = default;
    // Called from any thread.
    virtual void write(const Entry& entry) = 0;
};

// Null restores the default sink (standard error). The caller keeps it alive.
void installSink(Sink* sink);

class Logger {
  public:
    constexpr explicit Logger(Category category) : category_(category) {}
    void info(std::string_view message) const;
    void error(std::string_view message) const;

  private:
    Category category_;
};

inline constexpr Logger general{Category::general};
inline constexpr Logger space{Category::space};
inline constexpr Logger picker{Category::picker};

// A diagnostic for the plain console log (standard error), outside the system log.
void console(std::string_view message);

} // namespace vantorel::Log
