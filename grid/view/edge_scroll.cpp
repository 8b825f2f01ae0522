#include "grid/view/edge_scroll.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCursor>
#include <QScrollBar>
#include <QWheelEvent>

namespace vantorel {

EdgeScroll::EdgeScroll(QAbstractScrollArea* area) : QObject(area), area_(area) {
    timer_.setInterval(16); // a frame
    connect(&timer_, &QTimer::timeout, this, [this] { step(QCursor::pos()); });
}

void EdgeScroll::start() {
    timer_.start();
    // A drag filters the application's events from the start of its loop and
    // eats the wheel; a filter installed later is asked first. So the filter
    // goes in on the first turn of that loop.
    QTimer::singleShot(0, this, [this] { watchWheel(); });
}

void EdgeScroll::stop() {
    timer_.stop();
    if (watchingWheel_)
        qApp->removeEventFilter(this);
    watchingWheel_ = false;
}

void EdgeScroll::watchWheel() {
    if (!timer_.isActive() || watchingWheel_)
        return;
    qApp->installEventFilter(this);
    watchingWheel_ = true;
}

bool EdgeScroll::eventFilter(QObject*, QEvent* event) {
    if (event->type() != QEvent::Wheel)
        return false;
    const auto* wheel = static_cast<QWheelEvent*>(event);
    const QWidget* viewport = area_->viewport();
    if (!viewport->rect().contains(viewport->mapFromGlobal(wheel->globalPosition().toPoint())))
        return false;
    // As the scroll bars take a wheel: lines of a step each per notch, or
    // pixels where the device gives them.
    const auto scroll = [](QScrollBar* bar, int pixels, int angle) {
        const int by = pixels != 0 ? -pixels
                                   : -angle * QApplication::wheelScrollLines() * bar->singleStep() /
                                         QWheelEvent::DefaultDeltasPerStep;
        bar->setValue(bar->value() + by);
    };
    QPoint pixels = wheel->pixelDelta(), angle = wheel->angleDelta();
    // A vertical wheel scrolls across when there is nothing to scroll down.
    if (area_->verticalScrollBar()->maximum() == 0 && angle.x() == 0 && pixels.x() == 0) {
        pixels = pixels.transposed();
        angle = angle.transposed();
    }
    scroll(area_->verticalScrollBar(), pixels.y(), angle.y());
    scroll(area_->horizontalScrollBar(), pixels.x(), angle.x());
    return true;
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
