#include "picker/view/picker_panel.h"

#include "picker/view/picker_view.h"
#include "spaces/view/system_placement.h"
#include "spaces/window_placement.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <utility>

namespace vantorel {

namespace {

constexpr int kMaxCorrections = 3;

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
    delete window_.data();
    delete next_.window.data();
}

void PickerPanel::toggle() {
    if (open_ && window_ && window_->isVisible()) {
        closeAndPrepare();
        return;
    }
    open(std::nullopt);
}

PickerPanel::Panel PickerPanel::makePanel(int wrapWidth) {
    auto* window =
        new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                                 Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setWindowTitle("Vantorel");
    window->setObjectName("PickerPanel");
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // Sized by the view, and not resizable by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* scroll = new QScrollArea(window);
    scroll->setObjectName("PickerScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    layout->addWidget(scroll);
    // Placed before it maps with the frame of the last opening; moved again
    // only when framed elsewhere than planned (the first opening, whose frame
    // is not known yet, or a remap that raced the last unmap, which may be
    // reported in more than one step).
    window->installEventFilter(new FrameWatch(
        [this, window] {
            if (window_ != window || !open_ || corrections_ >= kMaxCorrections ||
                !window->windowHandle())
                return;
            const QMargins frame = window->windowHandle()->frameMargins();
            if (frame.isNull())
                return;
            if (frame != frame_ || window->frameGeometry().topLeft() != placed_) {
                frame_ = frame;
                ++corrections_;
                place();
            }
        },
        window));

    std::weak_ptr<PickerPanel> weak = weak_from_this();
    auto pick = [weak](CGSSpaceID id, bool follow) {
        if (const auto self = weak.lock()) {
            self->model_->pick(id, follow);
            self->closeAndPrepare();
        }
    };
    // The Space buttons wrap to the room's width; what is still too tall scrolls.
    auto* view = new PickerView(model_, pick, nullptr, wrapWidth);
    scroll->setWidget(view);
    return {window, scroll, view};
}

void PickerPanel::closeAndPrepare() {
    orderOut();
    std::weak_ptr<PickerPanel> weak = weak_from_this();
    QMetaObject::invokeMethod(
        qApp,
        [weak] {
            const auto self = weak.lock();
            if (self && !self->next_.window && !self->open_)
                self->next_ = self->makePanel(self->wrapWidth_);
        },
        Qt::QueuedConnection);
}

void PickerPanel::open(std::optional<FocusedWindow> forced) {
    orderOut();
    // A new native window per opening: a hidden one mapped again was at times
    // framed off its place, with the toolkit still believing it in place.
    if (window_) {
        window_->deleteLater();
        window_ = nullptr;
        scroll_ = nullptr;
    }
    // The pointer first: asked after the window list, its answer would wait
    // behind the list's.
    pointer_ = QCursor::pos();
    // The snapshot and the window to move are fixed before anything shows;
    // the window list is read once the panel is built, while the window
    // server has been answering meanwhile.
    const std::function<void()> readWindows = model_->beginCapture(std::move(forced));

    // Room for the content: the work area less the window manager's frame.
    const QSize room =
        workArea().size() - QSize(frame_.left() + frame_.right(), frame_.top() + frame_.bottom());
    wrapWidth_ = room.width();

    Panel panel = std::exchange(next_, Panel{});
    if (!panel.window)
        panel = makePanel(wrapWidth_);
    window_ = panel.window;
    scroll_ = panel.scroll;
    QWidget* window = window_;
    PickerView* view = panel.view;
    // A view made after the last close: rebuilt only when what it lays out changed.
    view->setWrapWidth(wrapWidth_);
    view->redraw();
    // The view's hint leaves out its minimum width.
    QSize size = view->sizeHint().expandedTo(view->minimumSize());
    if (size.height() > room.height())
        size.rwidth() += scroll_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    scroll_->setFixedSize(size.boundedTo(room));
    open_ = true;
    corrections_ = 0;

    window->adjustSize();
    place();
    // The native window, once placed (made earlier, it was at times framed
    // off its place under load), before the counts are waited for.
    window->winId();
    readWindows();
    // The counts, in place: nothing laid out depends on them.
    view->redraw();
    window->show();
    window->raise();
    window->activateWindow();
    installEscMonitor();
    if (windowPlacement().placesWindows())
        placeOnceMapped(window, [title = window->windowTitle().toStdString()] {
            return windowPlacement().placeAtPointer(
                title,
                [](int width, int height, int pointerX, int pointerY, const PlacementRect& area) {
                    const QPoint at = placement(QSize(width, height), QPoint(pointerX, pointerY),
                                                QRect(area.x, area.y, area.width, area.height));
                    return std::pair{at.x(), at.y()};
                });
        });
}

void PickerPanel::place() {
    QWidget* window = window_;
    // Where the window system places our windows, a move here would only fight it.
    if (!window || windowPlacement().placesWindows())
        return;
    const QSize size =
        window->size() + QSize(frame_.left() + frame_.right(), frame_.top() + frame_.bottom());
    placed_ = placement(size, pointer_, workArea());
    window->move(placed_);
}

QRect PickerPanel::workArea() const {
    QScreen* screen = QGuiApplication::screenAt(pointer_);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(QPoint(0, 0), QSize(1 << 14, 1 << 14));
}

QPoint PickerPanel::placement(QSize size, QPoint pointer, const QRect& area) {
    int x = pointer.x() - size.width() / 2;
    int y = pointer.y() + 10;
    if (y + size.height() > area.bottom() + 1)
        y = pointer.y() - 10 - size.height();
    // A panel larger than the area keeps its top-left corner inside.
    x = std::max(area.left(), std::min(x, area.right() + 1 - size.width()));
    y = std::max(area.top(), std::min(y, area.bottom() + 1 - size.height()));
    return {x, y};
}

void PickerPanel::close() {
    closeAndPrepare();
}

void PickerPanel::orderOut() {
    if (open_ && window_) {
        window_->hide();
        // Possibly inside one of its own buttons' signals: deleted later.
        if (QWidget* view = scroll_->takeWidget())
            view->deleteLater();
    }
    open_ = false;
    removeEscMonitor();
}

void PickerPanel::installEscMonitor() {
    removeEscMonitor();
    std::weak_ptr<PickerPanel> weak = weak_from_this();
    escMonitor_ = new EscapeFilter([weak] {
        if (const auto self = weak.lock())
            self->closeAndPrepare();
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
