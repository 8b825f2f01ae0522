/*
 * Supplies the default target for the picker's openers: an object without state that logs an error
 * for each call, so a caller needs no check for a missing panel.
 */
#include "picker/picker_control.h"

#include "common/installed.h"
#include "common/log.h"

namespace vantorel {

namespace {

class NoPicker final : public PickerControl {
  public:
    void toggle() override { Log::picker.error("picker asked to toggle, but there is no panel"); }
    void open(std::optional<FocusedWindow>) override {
        Log::picker.error("picker asked to open, but there is no panel");
    }
};

NoPicker noPicker;

} // namespace

VANTOREL_SEAM_SLOT(PickerControl, pickerControl, installPickerControl, &noPicker)

} // namespace vantorel
