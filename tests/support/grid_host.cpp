// A stand-in host for the Grid window in desktop tests and benchmarks: the
// real desktop platform (every seam) and the Grid panel, without the rest of
// the application. Commands, one a line on standard input:
//   show   calls show(), then prints "shown"
//   dump   prints the Grid as its widgets stand: "window XID VISIBLE X Y W H"
//          (the inner rectangle as Qt has it), "redraws N BUILDING" (1 while a
//          redraw is still building cells, a slice at a time), "scroll Y X DRAGGING"
//          (the scroll bars' values, and 1 while a drag from a row runs), one
//          "cell" line per Space cell and one "row" line per window row, in
//          global screen coordinates, each row with the colour its icon is
//          painted in at the icon's centre (#rrggbb), then "end"
//   refresh  refreshes the Grid's model, then prints "refreshed"
//   quit   (or the end of input) ends the program

#include "common/log.h"
#include "grid/view/grid_panel.h"
#include "grid/view/grid_view.h"
#include "grid/view/space_cell_view.h"
#include "platform/desktop/desktop_platform.h"
#include "platform/platform_factory.h"
#include "platform/seams.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QSocketNotifier>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

void dump() {
    using namespace vantorel;
    GridPanel& panel = GridPanel::shared();
    if (QWidget* window = panel.window()) {
        const QRect at = window->geometry();
        std::printf("window %llu %d %d %d %d %d\n",
                    static_cast<unsigned long long>(window->winId()), window->isVisible() ? 1 : 0,
                    at.x(), at.y(), at.width(), at.height());
    }
    if (GridView* view = panel.view()) {
        std::printf("redraws %d %d\n", view->redrawCount(), view->redrawing() ? 1 : 0);
        std::printf("scroll %d %d %d\n", view->scrollArea()->verticalScrollBar()->value(),
                    view->scrollArea()->horizontalScrollBar()->value(),
                    SpaceCellView::dragging() ? 1 : 0);
        for (SpaceCellView* cell : view->cells()) {
            const QPoint at = cell->mapToGlobal(QPoint(0, 0));
            std::printf("cell %llu %d %d %d %d %d %d %s\n",
                        static_cast<unsigned long long>(cell->spaceID()), cell->hovering() ? 1 : 0,
                        cell->isActive() ? 1 : 0, at.x(), at.y(), cell->width(), cell->height(),
                        cell->accessibleName().toStdString().c_str());
            // What the cell paints, at one pixel a point.
            const QImage painted = cell->rows().empty() ? QImage() : [&] {
                QPixmap pixmap = cell->grab();
                pixmap.setDevicePixelRatio(1);
                return pixmap.toImage().scaled(cell->size());
            }();
            for (std::size_t i = 0; i < cell->rows().size(); ++i) {
                const WindowRow& row = cell->rows()[i];
                const QRect rect = cell->rowRect(i);
                const QPoint r = cell->mapToGlobal(rect.topLeft());
                const QColor icon = painted.pixelColor(cell->iconRect(i).center());
                std::printf("row %llu %u %d %d %d %d %s %s\n",
                            static_cast<unsigned long long>(cell->spaceID()), row.windowID, r.x(),
                            r.y(), rect.width(), rect.height(), icon.name().toStdString().c_str(),
                            row.text.toStdString().c_str());
            }
        }
    }
    std::printf("end\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    using namespace vantorel;
    const Result<Platform*, std::string> windowSystem = openPlatform();
    if (!windowSystem) {
        std::fprintf(stderr, "grid-host: %s\n", windowSystem.error().c_str());
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vantorel");
    QApplication::setQuitOnLastWindowClosed(false);
    auto* platform = new DesktopPlatform(*windowSystem.value(), std::string());
    if (const Status<std::string> open = platform->open(); !open) {
        std::fprintf(stderr, "grid-host: %s\n", open.error().c_str());
        return 1;
    }
    installSeams(platform->seams());

    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QApplication::quit();
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line == "show") {
                GridPanel::shared().show();
                std::printf("shown\n");
                std::fflush(stdout);
            } else if (line == "refresh") {
                GridPanel::shared().model().refresh();
                std::printf("refreshed\n");
                std::fflush(stdout);
            } else if (line == "dump") {
                dump();
            } else if (line == "quit") {
                QApplication::quit();
            }
        }
    });
    if (argc > 1 && std::string(argv[1]) == "--show")
        GridPanel::shared().show();
    const int status = QApplication::exec();
    std::fflush(nullptr);
    std::_Exit(status); // a move may still run on the move queue
}
