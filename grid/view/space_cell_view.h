#pragma once
// One Space of the Grid: its title, its window rows, and the drop target
// that moves a dragged window to this Space. The rows are plain values the
// cell paints itself, only those in view, so a cell with a thousand windows
// costs what is on screen; each is still an accessible item of its own.

#include "grid/grid_model.h"

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QAccessibleInterface;

namespace vantorel {

class SpaceCellAccessible;

// One window of a cell: its application's icon, then owner " · " title on
// one line, elided at the end when painted. Pressing and dragging it starts
// a drag carrying a WindowDrag of its window.
struct WindowRow {
    CGWindowID windowID = 0;
    QString text;
    QPixmap icon; // ApplicationIcons': made once per application

    // owner " · " title, "(untitled)" for an empty title, control characters
    // shown as spaces.
    static QString textFor(const WindowRecord& record);

    bool operator==(const WindowRow& other) const {
        return windowID == other.windowID && text == other.text &&
               icon.cacheKey() == other.icon.cacheKey();
    }
};

class SpaceCellView : public QWidget {
  public:
    static constexpr int kWidth = 260;
    static constexpr int kInset = 8;
    static constexpr int kSpacing = 4;

    SpaceCellView(std::shared_ptr<GridModel> model, QWidget* parent);
    ~SpaceCellView() override;

    // The parent passes fresh values on every redraw. While the Grid is
    // filtered, `windows` are those that match and `of` how many the Space
    // holds: the title then says how many match.
    void setContent(const QString& label, CGSSpaceID spaceID, bool isActive,
                    const std::vector<WindowRecord>& windows,
                    std::optional<std::size_t> of = std::nullopt);
    // The row chosen from the keyboard, drawn highlighted; -1 for none.
    void setSelectedRow(int row);
    int selectedRow() const { return selectedRow_; }

    const QString& label() const { return label_; }
    CGSSpaceID spaceID() const { return spaceID_; }
    bool isActive() const { return isActive_; }
    bool hovering() const { return hovering_; }
    // The rows, in order.
    const std::vector<WindowRow>& rows() const { return rows_; }
    // Where row `index` is, in the cell's coordinates.
    QRect rowRect(std::size_t index) const;
    // Where row `index` draws its icon, in the cell's coordinates.
    QRect iconRect(std::size_t index) const;
    // The row under `pos` (cell coordinates); -1 for none.
    int rowAt(QPoint pos) const;

    // Whether a drag started from a Grid row is running (the nested event
    // loop of its exec()).
    static bool dragging();

    // Screen readers hear a cell as a list named after its Space and each
    // row as an item of it, named owner " · " title. Installed by the first cell.
    static QAccessibleInterface* accessibleFactory(const QString& key, QObject* object);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    friend class SpaceCellAccessible;

    void setHovering(bool hovering);
    void startDrag(std::size_t row);
    int titleHeight() const;
    int rowHeight() const;
    int rowsTop() const;
    // The cell's height with `rows` rows; with none, the line that says it is empty.
    int heightFor(std::size_t rows) const;

    QString label_;
    CGSSpaceID spaceID_ = 0;
    bool isActive_ = false;
    std::shared_ptr<GridModel> model_;
    bool hovering_ = false;
    std::vector<WindowRow> rows_;
    int pressedRow_ = -1;
    int selectedRow_ = -1;
    bool filtered_ = false;
    QPoint pressPos_;
    SpaceCellAccessible* accessible_ = nullptr; // while it exists
};

} // namespace vantorel
