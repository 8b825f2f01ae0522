#include "grid/view/grid_panel.h"

#include "grid/view/grid_view.h"
#include "spaces/own_windows.h"
#include "spaces/view/system_placement.h"
#include "spaces/window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

namespace vantorel {

namespace {

// The Grid window's size at every show.
constexpr QSize kSize(700, 500);

// Closing hides the window and keeps its native window: the next show()
// brings back the very same window where the user left it. The close request
// is taken at the native window, which would otherwise destroy itself even
// when the widget refuses to close.
class HideOnClose : public QObject {
  public:
    explicit HideOnClose(QWidget* window) : QObject(window), window_(window) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Close)
            return false;
        event->ignore();
        window_->hide();
        return true;
    }

  private:
    QWidget* window_;
};

// The Grid follows the desktop only while it is on screen: it starts listening
// when shown and stops when hidden, closed or minimised. Shown again by the
// window manager (restored), it reads what it missed.
class FollowWhileShown : public QObject {
  public:
    FollowWhileShown(QWidget* window, std::shared_ptr<GridModel> model)
        : QObject(window), model_(std::move(model)) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show && !model_->following()) {
            model_->follow();
            model_->refresh();
        } else if (event->type() == QEvent::Hide) {
            model_->unfollow();
        }
        return false;
    }

  private:
    std::shared_ptr<GridModel> model_;
};

} // namespace

GridPanel& GridPanel::shared() {
    static GridPanel* panel = new GridPanel;
    return *panel;
}

GridPanel::GridPanel() : model_(GridModel::create()) {}

void GridPanel::show() {
    // Listening before reading: a change in between is not lost.
    model_->follow();
    const bool first = !window_;
    if (first) {
        // Titled, closable, resizable; no minimise button. Closing only hides it.
        window_ =
            new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                     Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
        window_->setWindowTitle(QStringLiteral("Vantorel Grid"));
        window_->setAccessibleName(QStringLiteral("Vantorel Grid"));
        auto* layout = new QVBoxLayout(window_);
        layout->setContentsMargins(0, 0, 0, 0);
        view_ = new GridView(model_);
        layout->addWidget(view_);
        window_->resize(kSize);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            window_->move(area.center() - QPoint(kSize.width() / 2, kSize.height() / 2));
        }
        window_->winId(); // the native window, to watch its close requests
        window_->windowHandle()->installEventFilter(new HideOnClose(window_));
        window_->installEventFilter(new FollowWhileShown(window_, model_));
        // Nothing to show yet: read before the map, while the window manager
        // is idle (managing a window, it holds the X server a while).
        model_->refresh();
        view_->redraw();
    }
    // Shown again: the window list is asked for before the map and read after
    // it, so that the X server answers while the window manager maps.
    const std::function<void()> readWindows = first ? nullptr : model_->beginRefresh(true);
    window_->show();
    window_->raise();
    window_->activateWindow();
    // Left on another Space, it would stay out of the user's sight.
    ownWindows().bringToFront(static_cast<CGWindowID>(window_->winId()));
    // Shown again after a close, it is a new window to the window system, placed anew, at its
    // own size: the size it has now may be one the window system gave it before it floated.
    if (windowPlacement().placesWindows())
        placeOnceMapped(window_, [title = window_->windowTitle().toStdString()] {
            return windowPlacement().placeCentred(title, kSize.width(), kSize.height());
        });
    if (first)
        return;
    // Nothing is painted before the map is answered on the event loop, and by
    // then the redraw's first slice has put what was read into the cells (into
    // all of them unless there are hundreds of Spaces).
    readWindows();
    view_->redraw();
}

} // namespace vantorel
