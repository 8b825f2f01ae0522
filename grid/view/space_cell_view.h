#pragma once
// One Space of the Grid: its title, its window rows, and the drop target
// that moves a dragged window to this Space. Rows are positioned by hand
// (fixed height, no layout) and reused across redraws, so a cell with
// hundreds of windows stays cheap to refresh.

#include "grid/grid_model.h"

#include <QPoint>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

namespace vantorel {

// One window of a cell: owner " · " title on one line, elided at the end.
// The whole row starts a drag carrying a WindowDrag of its window.
class WindowRow : public QWidget {
  public:
    explicit WindowRow(QWidget* parent);

    void setRecord(const WindowRecord& record);
    CGWindowID windowID() const { return windowID_; }
    const QString& text() const { return text_; }

    // owner " · " title, "(untitled)" for an empty title, control characters
    // shown as spaces.
    static QString textFor(const WindowRecord& record);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    CGWindowID windowID_ = 0;
    QString text_;
    QPoint pressPos_;
    bool pressed_ = false;
};

class SpaceCellView : public QWidget {
  public:
    static constexpr int kWidth = 260;
    static constexpr int kInset = 8;
    static constexpr int kSpacing = 4;

    SpaceCellView(std::shared_ptr<GridModel> model, QWidget* parent);

    // The parent passes fresh values on every redraw.
    void setContent(const QString& label, CGSSpaceID spaceID, bool isActive,
                    const std::vector<WindowRecord>& windows);

    const QString& label() const { return label_; }
    CGSSpaceID spaceID() const { return spaceID_; }
    bool isActive() const { return isActive_; }
    bool hovering() const { return hovering_; }
    // The rows in use, in order.
    std::vector<WindowRow*> rows() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void setHovering(bool hovering);
    int titleHeight() const;
    int rowHeight() const;

    QString label_;
    CGSSpaceID spaceID_ = 0;
    bool isActive_ = false;
    std::shared_ptr<GridModel> model_;
    bool hovering_ = false;
    std::vector<WindowRow*> rowPool_;
    std::size_t rowsInUse_ = 0;
};

} // namespace vantorel
