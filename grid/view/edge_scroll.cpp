#include "grid/view/edge_scroll.h"

#include <QAbstractScrollArea>
#include <QCursor>
#include <QScrollBar>

namespace vantorel {

EdgeScroll::EdgeScroll(QAbstractScrollArea* area) : QObject(area), area_(area) {
    timer_.setInterval(16); // a frame
    connect(&timer_, &QTimer::timeout, this, [this] { step(QCursor::pos()); });
}

void EdgeScroll::start() {
    timer_.start();
}

void EdgeScroll::stop() {
    timer_.stop();
}

int EdgeScroll::delta(int pos, int length) {
    if (pos < 0 || pos >= length)
        return 0;
    if (pos < kMargin)
        return -(1 + (kMargin - pos) / 2);
    if (pos >= length - kMargin)
        return 1 + (pos - (length - kMargin)) / 2;
    return 0;
}

bool EdgeScroll::step(QPoint global) {
    const QWidget* viewport = area_->viewport();
    const QPoint p = viewport->mapFromGlobal(global);
    if (!viewport->rect().contains(p))
        return false;
    bool scrolled = false;
    const auto move = [&](QScrollBar* bar, int by) {
        const int before = bar->value();
        bar->setValue(before + by);
        scrolled |= bar->value() != before;
    };
    move(area_->horizontalScrollBar(), delta(p.x(), viewport->width()));
    move(area_->verticalScrollBar(), delta(p.y(), viewport->height()));
    return scrolled;
}

} // namespace vantorel
