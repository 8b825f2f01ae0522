#pragma once
// What assistive technology sees of an application: the controls that
// atspi_controls.py prints, one a line (role, name, x, y, width, height,
// tab-separated), read back into values.

#include <charconv>
#include <sstream>
#include <string>
#include <vector>

namespace vantorel::test {

struct AccessibleControl {
    std::string role, name;
    int x = 0, y = 0, width = 0, height = 0;
};

// The script and its arguments, for a run on the test's accessibility bus. `withinWindow`:
// coordinates within the control's window, for Wayland, where a client does not know where
// its window is.
inline std::vector<std::string> atspiControlsCommand(const std::string& application,
                                                     bool withinWindow) {
    std::vector<std::string> argv{"/usr/bin/python3", std::string(VANTOREL_SOURCE_DIR) +
                                                          "/tests/support/atspi_controls.py"};
    if (withinWindow)
        argv.push_back("--window");
    argv.push_back(application);
    return argv;
}

// The controls in the script's output; a line that is not one (a name with a line break in
// it, a control that went away) is left out.
inline std::vector<AccessibleControl> accessibleControls(const std::string& printed) {
    std::vector<AccessibleControl> out;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');)
            f.push_back(field);
        if (f.size() != 6)
            continue;
        AccessibleControl c{f[0], f[1]};
        bool numbers = true;
        for (auto [text, into] : {std::pair{&f[2], &c.x}, std::pair{&f[3], &c.y},
                                  std::pair{&f[4], &c.width}, std::pair{&f[5], &c.height}}) {
            const char* end = text->data() + text->size();
            const auto [at, ec] = std::from_chars(text->data(), end, *into);
            numbers = numbers && ec == std::errc() && at == end;
        }
        if (numbers)
            out.push_back(std::move(c));
    }
    return out;
}

} // namespace vantorel::test
