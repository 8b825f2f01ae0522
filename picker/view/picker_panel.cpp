#include "picker/view/picker_panel.h"

#include "picker/view/picker_view.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace vantorel {

namespace {

// Consumes every Escape key press of the application; lets all else through.
class EscapeFilter final : public QObject {
  public:
    explicit EscapeFilter(std::function<void()> onEscape) : onEscape_(std::move(onEscape)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress ||
            static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape)
            return QObject::eventFilter(watched, event);
        if (onEscape_)
            onEscape_();
        return true;
    }

  private:
    std::function<void()> onEscape_;
};

// Watches a new panel until the window manager has framed it, then places
// the frame where it belongs.
class FrameWatch final : public QObject {
  public:
    explicit FrameWatch(std::function<void()> onFramed, QObject* parent)
        : QObject(parent), onFramed_(std::move(onFramed)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Show:
        case QEvent::Expose:
        case QEvent::WindowActivate:
            onFramed_();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> onFramed_;
};

} // namespace

PickerPanel& PickerPanel::shared() {
    static std::shared_ptr<PickerPanel> instance(new PickerPanel());
    return *instance;
}

PickerPanel::PickerPanel() : model_(PickerModel::create()) {}

PickerPanel::~PickerPanel() {
    removeEscMonitor();
    delete panel_.data();
}

void PickerPanel::toggle() {
    if (panel_ && panel_->isVisible()) {
        orderOut();
        return;
    }
    open(std::nullopt);
}

void PickerPanel::open(std::optional<FocusedWindow> forced) {
    orderOut();
    // The snapshot and the window to move are fixed before anything shows.
    model_->capture(std::move(forced));

    std::weak_ptr<PickerPanel> weak = weak_from_this();
    auto pick = [weak](CGSSpaceID id) {
        if (const auto self = weak.lock()) {
            self->model_->pick(id);
            self->orderOut();
        }
    };

    auto* window =
        new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                                 Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setWindowTitle("Vantorel");
    window->setObjectName("PickerPanel");
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // Sized by the view, and not resizable by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new PickerView(model_, pick, window));
    panel_ = window;

    pointer_ = QCursor::pos();
    window->adjustSize();
    place();
    window->installEventFilter(new FrameWatch(
        [this, window] {
            if (panel_ != window || !window->windowHandle())
                return;
            const QMargins frame = window->windowHandle()->frameMargins();
            if (frame != frame_) {
                frame_ = frame;
                place();
            }
        },
        window));
    window->show();
    window->raise();
    window->activateWindow();
    installEscMonitor();
}

void PickerPanel::place() {
    QWidget* window = panel_;
    if (!window)
        return;
    const int width = window->width() + frame_.left() + frame_.right();
    // Not kept on screen by force.
    window->move(pointer_.x() - width / 2, pointer_.y() + 10);
}

void PickerPanel::close() {
    orderOut();
}

void PickerPanel::orderOut() {
    if (QWidget* window = panel_) {
        window->hide();
        // Possibly inside one of its own buttons' signals: deleted later.
        window->deleteLater();
    }
    panel_ = nullptr;
    removeEscMonitor();
}

void PickerPanel::installEscMonitor() {
    removeEscMonitor();
    std::weak_ptr<PickerPanel> weak = weak_from_this();
    escMonitor_ = new EscapeFilter([weak] {
        if (const auto self = weak.lock())
            self->orderOut();
    });
    qApp->installEventFilter(escMonitor_);
}

void PickerPanel::removeEscMonitor() {
    if (!escMonitor_)
        return;
    qApp->removeEventFilter(escMonitor_);
    // Possibly inside its own eventFilter().
    escMonitor_->deleteLater();
    escMonitor_ = nullptr;
}

} // namespace vantorel
