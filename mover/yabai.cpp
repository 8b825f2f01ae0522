/*
 * Runs yabai commands as child processes and turns their results into typed values or a Failure.
 * Each command goes through run(), which locates the binary, applies a time-out override if one is
 * set, starts the process and classifies a non-zero exit by its stderr text. The move and focus
 * commands keep only success or failure, while spaces() hands the output to decodeSpaces(), which
 * stops at the first bad element and reports its position and key. The two test overrides are the
 * only mutable state shared between calls, and one mutex guards both.
 */
#include "mover/yabai.h"

#include "common/helper_programs.h"
#include "mover/yabai_process.h"

#include <filesystem>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

namespace vantorel::Yabai {

namespace {

// Standard error as quoted in one line of text: without the newline that
// ends the helper's last line.
std::string_view withoutFinalNewline(std::string_view stderrText) {
    // At most one newline is dropped, so "a\n\n" becomes "a\n". The result is a view into the
    // caller's string and must be copied before that string goes away, as description() does.
    if (!stderrText.empty() && stderrText.back() == '\n')
        stderrText.remove_suffix(1);
    return stderrText;
}

} // namespace

std::string Failure::description() const {
    switch (kind_) {
    case Kind::notRunning:
        return "yabai not running: " + std::string(withoutFinalNewline(text_));
    case Kind::exitNonZero:
        return "yabai exit " + std::to_string(code_) + ": " +
               std::string(withoutFinalNewline(text_));
    case Kind::parseError:
        return "yabai parse error: " + text_;
    case Kind::timedOut:
        return "yabai did not answer within 5s (" + text_ + ")";
    case Kind::notInstalled:
        return "yabai binary not found on PATH";
    }
    return {};
}

namespace {

using Json = nlohmann::json;

// Elements are counted from zero: where(2, "id") gives: element 2: key "id".
std::string where(std::size_t element, const char* key) {
    return "element " + std::to_string(element) + ": key \"" + key + "\"";
}

// Returns a pointer into the parsed document rather than a copy, so it is valid only while that
// document lives unchanged. A key that is present with a null value counts as found and is refused
// later by the type check.
Result<const Json*, Failure> member(const Json& object, std::size_t element, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) {
        return Failed{Failure::parseError("element " + std::to_string(element) +
                                          ": missing key \"" + key + "\"")};
    }
    return &*it;
}

// Quotes the offending value next to its type, so an id of "7" in element 0 reads: element 0: key
// "id" expected an unsigned integer, found string "7". The replace handler keeps dump() from
// throwing while an error is being reported.
Failure wrongType(std::size_t element, const char* key, const char* expected, const Json& value) {
    return Failure::parseError(where(element, key) + " expected " + expected + ", found " +
                               value.type_name() + " " +
                               value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Result<std::string, Failure> stringMember(const Json& object, std::size_t element,
                                          const char* key) {
    auto found = member(object, element, key);
    if (!found) {
        return Failed{found.error()};
    }
    const Json& value = *found.value();
    if (!value.is_string()) {
        return Failed{wrongType(element, key, "a string", value)};
    }
    return value.get<std::string>();
}

Result<uint64_t, Failure> unsignedMember(const Json& object, std::size_t element, const char* key) {
    auto found = member(object, element, key);
    if (!found) {
        return Failed{found.error()};
    }
    const Json& value = *found.value();
    // The parser stores every non-negative integer literal as number_unsigned
    // (exact over the whole uint64 range); negatives, fractions and integers
    // too large for uint64 come out as other types.
    if (!value.is_number_unsigned()) {
        return Failed{wrongType(element, key, "an unsigned integer", value)};
    }
    return value.get<uint64_t>();
}

Result<int64_t, Failure> signedMember(const Json& object, std::size_t element, const char* key) {
    auto found = member(object, element, key);
    if (!found) {
        return Failed{found.error()};
    }
    const Json& value = *found.value();
    // This test must come first, because is_number_integer() is also true for unsigned values.
    // Without the range check below, 9223372036854775808, one above the int64 maximum, would turn
    // negative in the cast.
    if (value.is_number_unsigned()) {
        const auto u = value.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return Failed{wrongType(element, key, "an integer fitting int64", value)};
        }
        return static_cast<int64_t>(u);
    }
    // Parsed values that get here are negative integers. One below the int64 minimum is stored by
    // the parser as a float, so it falls through to the error.
    if (value.is_number_integer()) {
        return value.get<int64_t>();
    }
    return Failed{wrongType(element, key, "an integer", value)};
}

// Members are checked in the order id, uuid, index, display, type, and the first problem ends the
// decoding, so an element with several faults reports just one.
Result<Space, Failure> decodeSpace(const Json& value, std::size_t element) {
    if (!value.is_object()) {
        return Failed{Failure::parseError("element " + std::to_string(element) +
                                          " expected an object, found " + value.type_name())};
    }
    auto id = unsignedMember(value, element, "id");
    if (!id) {
        return Failed{id.error()};
    }
    auto uuid = stringMember(value, element, "uuid");
    if (!uuid) {
        return Failed{uuid.error()};
    }
    auto index = signedMember(value, element, "index");
    if (!index) {
        return Failed{index.error()};
    }
    auto display = signedMember(value, element, "display");
    if (!display) {
        return Failed{display.error()};
    }
    auto type = stringMember(value, element, "type");
    if (!type) {
        return Failed{type.error()};
    }
    return Space{id.value(), std::move(uuid).value(), index.value(), display.value(),
                 std::move(type).value()};
}

std::mutex overrideMutex;
std::optional<std::string> executableDirOverride;         // guarded by overrideMutex
std::optional<std::chrono::milliseconds> timeOutOverride; // guarded by overrideMutex

// Returns a copy made under the lock. The inner scope releases the mutex before the real lookup,
// which therefore does not hold up other threads.
std::optional<std::string> executableDir() {
    {
        std::lock_guard lock(overrideMutex);
        if (executableDirOverride) {
            return executableDirOverride;
        }
    }
    return sys::executableDir();
}

} // namespace

Result<std::vector<Space>, Failure> decodeSpaces(const std::string& json) {
    Json document;
    try {
        // parse() throws on malformed text, empty output included; catching it here keeps the
        // promise that errors are returned.
        document = Json::parse(json);
    } catch (const Json::exception& e) {
        return Failed{Failure::parseError(e.what())};
    }
    // Needed before the loop: a null document has size() 0 and would otherwise pass as an empty
    // list of Spaces, and indexing an object by number would throw.
    if (!document.is_array()) {
        return Failed{Failure::parseError(std::string("expected an array of spaces, found ") +
                                          document.type_name())};
    }
    std::vector<Space> spaces;
    spaces.reserve(document.size());
    for (std::size_t i = 0; i < document.size(); ++i) {
        // One bad element discards the Spaces decoded so far, so callers never see a partial list.
        // An empty array is a success with no Spaces.
        auto space = decodeSpace(document[i], i);
        if (!space) {
            return Failed{space.error()};
        }
        spaces.push_back(std::move(space).value());
    }
    return spaces;
}

std::string encode(const Space& space) {
    // ordered_json keeps the order of insertion; the plain json type would sort the keys by name
    // and put "display" first.
    nlohmann::ordered_json object;
    object["id"] = space.id;
    object["uuid"] = space.uuid;
    object["index"] = space.index;
    object["display"] = space.display;
    object["type"] = space.type;
    // `replace` keeps dump() from throwing on strings that are not UTF-8.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<std::string> binaryURLIn(const std::string& executableDir) {
    // No third, system-wide candidate: see the comment on binaryURL().
    return sys::helperProgramIn(executableDir, "yabai");
}

std::optional<std::string> binaryURL() {
    const auto dir = executableDir();
    // An unknown executable directory and a directory without the helper both give nullopt, so
    // run() reports notInstalled for either.
    if (!dir) {
        return std::nullopt;
    }
    return binaryURLIn(*dir);
}

void setExecutableDirForTesting(std::optional<std::string> dir) {
    std::lock_guard lock(overrideMutex);
    executableDirOverride = std::move(dir);
}

void setTimeOutForTesting(std::optional<std::chrono::milliseconds> exit) {
    std::lock_guard lock(overrideMutex);
    timeOutOverride = exit;
}

Result<std::string, Failure> run(const std::vector<std::string>& args) {
    const auto binary = binaryURL();
    if (!binary) {
        return Failed{Failure::notInstalled()};
    }
    YabaiProcess::Limits limits;
    {
        // binaryURL() has already released this mutex, which matters because std::mutex is not
        // recursive. The lock is also dropped before the child starts, so a slow command does not
        // block other callers. Only the exit wait can be overridden; the two grace periods keep
        // their defaults.
        std::lock_guard lock(overrideMutex);
        if (timeOutOverride)
            limits.exit = *timeOutOverride;
    }
    auto result = YabaiProcess::run(*binary, args, limits);
    if (!result) {
        return Failed{result.error()};
    }
    ProcessOutput& output = result.value();
    // This also catches a child killed by a signal, such as 128 + 9 = 137 for SIGKILL, and the -1
    // of a status that could not be collected. On a zero exit, stderr is ignored.
    if (output.status != 0) {
        // Stderr that was not valid UTF-8 arrives here as an empty string, so it cannot match and
        // the failure becomes exitNonZero with no text.
        if (output.err.find("failed to connect") != std::string::npos) {
            return Failed{Failure::notRunning(std::move(output.err))};
        }
        return Failed{Failure::exitNonZero(output.status, std::move(output.err))};
    }
    // `output` is a reference into `result`, so without the explicit move the whole captured text
    // would be copied.
    return std::move(output.out);
}

Result<std::vector<Space>, Failure> spaces() {
    auto out = run({"-m", "query", "--spaces"});
    if (!out) {
        return Failed{out.error()};
    }
    return decodeSpaces(out.value());
}

Status<Failure> moveWindow(uint32_t id, int64_t toSpaceIndex) {
    // Each argument is its own element and no shell is involved, so nothing needs quoting.
    auto out = run({"-m", "window", std::to_string(id), "--space", std::to_string(toSpaceIndex)});
    if (!out) {
        return Failed{out.error()};
    }
    // Success means only that yabai exited with zero; SpaceManager::move() reads the window's
    // Spaces afterwards to confirm the move.
    return Unit{};
}

Status<Failure> focusSpace(int64_t spaceIndex) {
    if (auto out = run({"-m", "space", std::to_string(spaceIndex), "--focus"}); !out)
        return Failed{out.error()};
    return Unit{};
}

// Takes the window ID itself, unlike focusSpace(), which needs yabai's index.
// SpaceManager::follow() calls it after focusSpace() has succeeded.
Status<Failure> focusWindow(uint32_t id) {
    if (auto out = run({"-m", "window", std::to_string(id), "--focus"}); !out)
        return Failed{out.error()};
    return Unit{};
}

} // namespace vantorel::Yabai
