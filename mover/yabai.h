#pragma once
// The client side of the `yabai` window-manager helper. Vantorel never moves a
// window itself: every move is a command to `yabai`, run as a short-lived child
// process (see mover/yabai_process.h). Errors are returned, never thrown.

#include "common/result.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::Yabai {

// Why a `yabai` command gave no usable answer.
class Failure {
  public:
    enum class Kind { notRunning, exitNonZero, parseError, timedOut, notInstalled };

    // yabai exited non-zero and its stderr says it could not reach its server.
    static Failure notRunning(std::string stderrText) {
        return {Kind::notRunning, 0, std::move(stderrText)};
    }
    // yabai exited with a non-zero status for another reason.
    static Failure exitNonZero(int32_t code, std::string stderrText) {
        return {Kind::exitNonZero, code, std::move(stderrText)};
    }
    // yabai's answer could not be decoded; the text is the decoder's message.
    static Failure parseError(std::string message) {
        return {Kind::parseError, 0, std::move(message)};
    }
    // yabai did not exit in time; the text is its arguments joined with " ".
    static Failure timedOut(std::string arguments) {
        return {Kind::timedOut, 0, std::move(arguments)};
    }
    // No yabai binary was found, or it could not be started.
    static Failure notInstalled() { return {Kind::notInstalled, 0, {}}; }

    Kind kind() const { return kind_; }
    // The exit status; meaningful for exitNonZero only (0 otherwise).
    int32_t code() const { return code_; }
    // The text payload; empty for notInstalled.
    const std::string& text() const { return text_; }

    std::string description() const;

    bool operator==(const Failure&) const = default;

  private:
    Failure(Kind kind, int32_t code, std::string text)
        : kind_(kind), code_(code), text_(std::move(text)) {}
    Kind kind_;
    int32_t code_;
    std::string text_;
};

// One Space as `yabai -m query --spaces` reports it.
struct Space {
    uint64_t id = 0;
    std::string uuid;
    int64_t index = 0;
    int64_t display = 0;
    std::string type;

    bool operator==(const Space&) const = default;
};

// Strict decoding of a JSON array of Spaces: every element needs all five keys
// with the right JSON types (id an unsigned integer, index/display integers
// fitting int64, uuid/type strings); extra members are ignored. Any problem
// fails the whole answer with parseError(<decoder's message>).
Result<std::vector<Space>, Failure> decodeSpaces(const std::string& json);

// The JSON object {"id","uuid","index","display","type"} in that order.
std::string encode(const Space& space);

// Where the yabai binary is, evaluated afresh on every call; nullopt if none.
// First match wins:
//   1. <dir of the running executable>/yabai
//   2. <dir of the running executable>/../libexec/vantorel/yabai (the
//      installed layout keeps the helper in the app's own libexec folder)
// There is deliberately no system-wide fallback (e.g. /usr/bin/yabai): our
// helper speaks Vantorel's private socket protocol, and a foreign program of
// that name on the system would not. Only existence is checked, not the
// executable bit, so a non-executable file found here gives notInstalled when
// it is started.
std::optional<std::string> binaryURL();

// The lookup of binaryURL() for a given executable directory (no I/O besides
// the existence checks). Exposed for the tests.
std::optional<std::string> binaryURLIn(const std::string& executableDir);

// TEST ONLY: make binaryURL() look in `dir` instead of the running executable's
// directory; nullopt restores the real lookup. Thread-safe.
void setExecutableDirForTesting(std::optional<std::string> dir);

// TEST ONLY: how long run() waits for the child to exit instead of 5 s, so that
// a test of a time-out's consequences need not wait out the real one (the
// failure still reads "5s": it describes the real bound); nullopt restores it.
// Thread-safe.
void setTimeOutForTesting(std::optional<std::chrono::milliseconds> exit);

// Runs yabai with `args` and returns its stdout. No binary -> notInstalled;
// process failures pass through; a non-zero exit -> notRunning(stderr) when
// stderr contains "failed to connect", else exitNonZero(status, stderr).
Result<std::string, Failure> run(const std::vector<std::string>& args);

// `yabai -m query --spaces`, decoded.
Result<std::vector<Space>, Failure> spaces();

// `yabai -m window <id> --space <index>`; the output is discarded.
Status<Failure> moveWindow(uint32_t id, int64_t toSpaceIndex);

// `yabai -m space <index> --focus`: the Space is shown; the output is discarded.
Status<Failure> focusSpace(int64_t spaceIndex);

// `yabai -m window <id> --focus`: the window has the focus; the output is discarded.
Status<Failure> focusWindow(uint32_t id);

} // namespace vantorel::Yabai
