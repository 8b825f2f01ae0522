#pragma once
// The picker panel for tests of its openers: records each call. Installed for the fake's life.

#include "picker/picker_control.h"

#include <optional>
#include <vector>

namespace vantorel::test {

class RecordingPicker final : public PickerControl {
  public:
    // The window each open() was forced to; an open without one throws, which the test reports.
    std::vector<FocusedWindow> opened;
    int toggles = 0;

    RecordingPicker() { installPickerControl(this); }
    ~RecordingPicker() override { installPickerControl(nullptr); }
    RecordingPicker(const RecordingPicker&) = delete;
    RecordingPicker& operator=(const RecordingPicker&) = delete;

    void toggle() override { ++toggles; }
    void open(std::optional<FocusedWindow> forced) override { opened.push_back(forced.value()); }
};

} // namespace vantorel::test
