#pragma once
// The Space picker's window: a small always-on-top tool window under the
// pointer over a new PickerView at every opening, closed by a pick, Escape or
// the hot key. One shared instance; its model lives as long as the process.
// Main thread only.

#include "picker/picker_control.h"
#include "picker/picker_model.h"

#include <QMargins>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <memory>

class QObject;

namespace vantorel {

class PickerPanel final : public PickerControl, public std::enable_shared_from_this<PickerPanel> {
  public:
    // Created on first use; needs a QApplication.
    static PickerPanel& shared();

    void toggle() override;
    void open(std::optional<FocusedWindow> forced) override;
    void close();

    // The panel currently shown (hidden after its own close button); null
    // when the picker is closed.
    QWidget* panel() const { return panel_; }
    bool escMonitorInstalled() const { return escMonitor_ != nullptr; }
    const std::shared_ptr<PickerModel>& model() const { return model_; }

    PickerPanel(const PickerPanel&) = delete;
    PickerPanel& operator=(const PickerPanel&) = delete;
    ~PickerPanel() override;

  private:
    PickerPanel();
    // Hides and drops the panel and removes the Escape monitor.
    void orderOut();
    void installEscMonitor();
    void removeEscMonitor();
    // Top edge 10 below the pointer, centred on it, frame included.
    void place();

    QPointer<QWidget> panel_;
    std::shared_ptr<PickerModel> model_;
    QObject* escMonitor_ = nullptr;
    QPoint pointer_;
    // The window manager's frame around the last panel; the next one is
    // placed with it from the start.
    QMargins frame_;
};

} // namespace vantorel
