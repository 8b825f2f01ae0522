#pragma once
// Scrolls a scroll area while a drag rests near an edge of its viewport, so
// a row can be dropped on a cell out of view: the nearer the edge, the
// faster; and with the wheel over the viewport, which the toolkit's drag
// would otherwise swallow. Runs from the start of a drag to its end. Main
// thread only.

#include <QObject>
#include <QPoint>
#include <QTimer>

class QAbstractScrollArea;

namespace vantorel {

class EdgeScroll final : public QObject {
  public:
    // The band along each edge of the viewport where a drag scrolls.
    static constexpr int kMargin = 32;

    explicit EdgeScroll(QAbstractScrollArea* area);

    void start();
    void stop();
    // One step for the pointer at `global`: scrolls toward the edge it is
    // near; false when it is in no edge band or nothing is left to scroll.
    bool step(QPoint global);
    // The step along one axis for the pointer at `pos` in a viewport `length` long.
    static int delta(int pos, int length);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void watchWheel();

    QAbstractScrollArea* area_;
    QTimer timer_;
    bool watchingWheel_ = false;
};

} // namespace vantorel
