/*
 * Turns the JSON text of the extension's answers into typed structs, answering none instead of
 * throwing when the text is not what was expected. The two public readers parse the text first,
 * then take each member through small helpers that check its kind and range. Monitors and
 * workspaces are strict, so one bad entry rejects the whole desktop, while a bad window is only
 * left out. Workspaces have to be read before windows, because a window's workspace index is
 * checked against their count.
 */
#include "platform/gnome/shell_desktop.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

namespace vantorel::gnome {

namespace {

using nlohmann::json;

// Each reader answers none for a missing or mistyped member.
std::optional<double> number(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

// An integer that fits T, never a truncated one. For uint32_t, 4294967296 exceeds the maximum and
// -1 falls below the minimum, so both give none; 3.0 gives none too, since JSON stores it as a
// floating-point number.
template <typename T> std::optional<T> whole(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    // The parser stores non-negative integers as unsigned. They are compared as uint64_t, because
    // reading a value above the int64_t maximum as signed would turn it negative.
    if (it->is_number_unsigned()) {
        const auto v = it->get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<T>::max()))
            return std::nullopt;
        return static_cast<T>(v);
    }
    const auto v = it->get<int64_t>();
    if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        v > static_cast<int64_t>(std::numeric_limits<T>::max()))
        return std::nullopt;
    return static_cast<T>(v);
}

std::string text(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// All four members are needed. A negative width or height rejects the rectangle, but zero passes,
// and x and y may be negative.
std::optional<Rect> rectOf(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_object())
        return std::nullopt;
    const auto x = number(*it, "x"), y = number(*it, "y");
    const auto w = number(*it, "width"), h = number(*it, "height");
    if (!x || !y || !w || !h || *w < 0 || *h < 0)
        return std::nullopt;
    return Rect{*x, *y, *w, *h};
}

// Only a non-zero id and a valid frame are required; any other member that is missing or mistyped
// leaves a default. `workspaces` is the number of workspaces in the same answer.
std::optional<ShellWindow> windowOf(const json& w, size_t workspaces) {
    if (!w.is_object())
        return std::nullopt;
    const auto id = whole<uint32_t>(w, "id");
    const auto frame = rectOf(w, "frame");
    if (!id || *id == 0 || !frame)
        return std::nullopt;
    ShellWindow out;
    out.id = *id;
    // The shell says 0 where it does not know the process.
    if (const auto pid = whole<int32_t>(w, "pid"); pid && *pid > 0)
        out.pid = pid;
    out.app = text(w, "app");
    out.appId = text(w, "appId");
    out.wmClass = text(w, "wmClass");
    out.title = text(w, "title");
    out.frame = *frame;
    out.sticky = flag(w, "sticky");
    // Read as int64_t so that a negative index is seen and dropped. With 4 workspaces, 3 is kept
    // while 4 and -1 leave the window on none; a sticky window gets no index whatever the answer
    // says.
    if (const auto ws = whole<int64_t>(w, "workspace");
        !out.sticky && ws && *ws >= 0 && static_cast<size_t>(*ws) < workspaces)
        out.workspace = static_cast<uint32_t>(*ws);
    // A window without a usable type counts as 0, which is ShellWindowType::normal.
    out.type = whole<int>(w, "type").value_or(0);
    out.minimized = flag(w, "minimized");
    return out;
}

std::optional<json> parsed(std::string_view text) {
    // With exceptions off, a syntax error or empty text yields a discarded value, which the next
    // test turns into none.
    json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    return doc;
}

} // namespace

// The pointer leads into `windows`, so it is valid only while this desktop lives and that vector
// is unchanged. In a desktop from readShellDesktop no window has id 0, so looking up a `focus` of
// 0 gives null.
const ShellWindow* ShellDesktop::window(uint32_t id) const {
    const auto it = std::find_if(windows.begin(), windows.end(),
                                 [&](const ShellWindow& w) { return w.id == id; });
    return it == windows.end() ? nullptr : &*it;
}

// With workspaceIds {11, 12, 13}, a window on index 1 gives {12}, a sticky one gives all three,
// and one on no workspace gives an empty list.
std::vector<uint64_t> ShellDesktop::spacesOf(const ShellWindow& w) const {
    if (w.sticky)
        return workspaceIds;
    if (w.workspace && *w.workspace < workspaceIds.size())
        return {workspaceIds[*w.workspace]};
    return {};
}

std::optional<ShellDesktop> readShellDesktop(std::string_view json) {
    // The parameter `json` hides the alias of the same name, hence the full type name in this
    // function.
    const std::optional<nlohmann::json> doc = parsed(json);
    if (!doc)
        return std::nullopt;
    ShellDesktop out;
    const auto monitors = doc->find("monitors");
    const auto workspaces = doc->find("workspaces");
    const auto windows = doc->find("windows");
    if (monitors == doc->end() || !monitors->is_array() || workspaces == doc->end() ||
        !workspaces->is_array() || windows == doc->end() || !windows->is_array())
        return std::nullopt;
    for (const nlohmann::json& m : *monitors) {
        if (!m.is_object())
            return std::nullopt;
        const auto x = number(m, "x"), y = number(m, "y");
        const auto w = number(m, "width"), h = number(m, "height");
        if (!x || !y || !w || !h)
            return std::nullopt;
        out.monitors.push_back(Rect{*x, *y, *w, *h});
    }
    for (const nlohmann::json& id : *workspaces) {
        // A bad id fails the whole answer: windows name their workspace by index, so skipping an
        // entry would shift the ones after it.
        if (!id.is_number_unsigned() || id.get<uint64_t>() == 0)
            return std::nullopt;
        out.workspaceIds.push_back(id.get<uint64_t>());
    }
    // A missing or mistyped value here becomes 0 and does not reject the answer; for `focus` that
    // means no focused window.
    out.primaryMonitor = whole<uint32_t>(*doc, "primaryMonitor").value_or(0);
    out.activeWorkspace = whole<uint32_t>(*doc, "activeWorkspace").value_or(0);
    out.focus = whole<uint32_t>(*doc, "focus").value_or(0);
    for (const nlohmann::json& w : *windows)
        // One window the shell describes oddly must not cost the others.
        if (std::optional<ShellWindow> window = windowOf(w, out.workspaceIds.size()))
            out.windows.push_back(std::move(*window));
    return out;
}

// All or nothing, unlike the window list above: one missing part gives none, so a caller never
// places a window from half the facts.
std::optional<OwnWindowFacts> readOwnWindowFacts(std::string_view json) {
    const std::optional<nlohmann::json> doc = parsed(json);
    if (!doc)
        return std::nullopt;
    const auto window = whole<uint32_t>(*doc, "window");
    const auto frame = rectOf(*doc, "frame");
    const auto area = rectOf(*doc, "workArea");
    const auto pointer = doc->find("pointer");
    if (!window || !frame || !area || pointer == doc->end() || !pointer->is_object())
        return std::nullopt;
    const auto px = number(*pointer, "x"), py = number(*pointer, "y");
    if (!px || !py)
        return std::nullopt;
    return OwnWindowFacts{*window, *frame, *px, *py, *area};
}

} // namespace vantorel::gnome
