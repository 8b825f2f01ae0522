#pragma once
// The Space picker's window: a small always-on-top tool window under the
// pointer, closed by a pick, Escape or the hot key. Each opening makes a new
// native window, placed before it maps with the window manager's frame from
// the last opening; its widgets are made after the previous opening closes,
// so that an opening mostly updates texts. One shared
// instance; its model lives as long as the process. Main thread only.

#include "picker/picker_control.h"
#include "picker/picker_model.h"

#include <QMargins>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <memory>

class QObject;
class QScrollArea;

namespace vantorel {
class PickerView;
}

namespace vantorel {

class PickerPanel final : public PickerControl, public std::enable_shared_from_this<PickerPanel> {
  public:
    // Created on first use; needs a QApplication.
    static PickerPanel& shared();

    void toggle() override;
    void open(std::optional<FocusedWindow> forced) override;
    void close();

    // The panel while the picker is open (hidden after its own close
    // button); null when it is closed.
    QWidget* panel() const { return open_ ? window_.data() : nullptr; }

    // Where a panel of `size` (frame included) goes for the pointer at
    // `pointer`: its top edge 10 below the pointer and centred on it, moved
    // as little as it takes to lie inside `area`, the work area of the
    // monitor under the pointer; above the pointer when it has no room below.
    static QPoint placement(QSize size, QPoint pointer, const QRect& area);

    PickerPanel(const PickerPanel&) = delete;
    PickerPanel& operator=(const PickerPanel&) = delete;
    ~PickerPanel() override;

  private:
    PickerPanel();
    // Hides the panel, drops its view and removes the Escape monitor.
    void orderOut();
    // orderOut(), and the next opening's panel made once the event loop is back.
    void closeAndPrepare();
    // A tool window with its scroll area and a view of the model as it is,
    // without its native window yet.
    struct Panel {
        QPointer<QWidget> window;
        QScrollArea* scroll = nullptr;
        PickerView* view = nullptr;
    };
    Panel makePanel(int wrapWidth);
    void installEscMonitor();
    void removeEscMonitor();
    // Places the panel by placement(), frame included.
    void place();
    // The work area of the monitor under the pointer.
    QRect workArea() const;

    QPointer<QWidget> window_;
    QScrollArea* scroll_ = nullptr;
    // Made after a close, for the next opening: the widgets, and a view that
    // opening mostly only updates.
    Panel next_;
    int wrapWidth_ = 0;
    bool open_ = false;
    // Where this opening's frame goes, and how often it has been moved there
    // again since it showed (a few times at most: never a fight with the
    // window manager).
    QPoint placed_;
    int corrections_ = 0;
    std::shared_ptr<PickerModel> model_;
    QObject* escMonitor_ = nullptr;
    QPoint pointer_;
    // The window manager's frame around the panel, once it has been framed:
    // later openings are placed with it before they map.
    QMargins frame_;
};

} // namespace vantorel
