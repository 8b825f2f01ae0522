#pragma once
// The Grid's content: a header with the field that finds a window and
// "Refresh", and a scroll area with one column per display and one cell per
// Space. Typing filters the rows; the arrow keys select a row, a digit sends
// its window to that Space, Enter opens the picker for it. Follows the model: the
// notifications of one event-loop turn (a refresh publishes three) become
// one redraw, which reuses the columns and cells it already has. A redraw
// runs in slices of a fraction of a frame, one per event-loop turn, so a
// thousand Spaces never hold up input or painting for long; and once shown,
// the view's first paint has its turn to itself before the slices go on.

#include "grid/grid_model.h"
#include "grid/grid_navigation.h"
#include "grid/window_filter.h"

#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QLabel;
class QLineEdit;
class QHBoxLayout;
class QPushButton;
class QScrollArea;

namespace vantorel {

class SpaceCellView;

class GridView : public QWidget {
  public:
    explicit GridView(std::shared_ptr<GridModel> model, QWidget* parent = nullptr);

    // Starts a redraw from the model as it now stands (normally done one
    // turn after a change); its first slice runs now, the rest on later turns.
    void redraw();
    // Whether a redraw has slices still to run.
    bool redrawing() const { return redrawing_; }

    // The cells of every column, in order; for tests and benchmarks.
    std::vector<SpaceCellView*> cells() const;
    QScrollArea* scrollArea() const { return scroll_; }
    // The field typed into to find a window.
    QLineEdit* filterField() const { return filterField_; }
    // The row chosen from the keyboard, where one is.
    std::optional<GridSelection> selection() const { return selection_; }
    // "3 windows match": what the field tells screen readers; empty while
    // nothing is typed.
    QString matchText() const;
    // Redraws completed.
    int redrawCount() const { return redraws_; }

    // The longest a slice of a redraw may run: a quarter of a frame, leaving
    // the rest of the turn to input, layout and painting.
    static constexpr int kSliceMs = 4;
    // How long the slices wait for the first paint after a show; a window
    // that is not exposed (another desktop) never paints.
    static constexpr int kPaintWaitMs = 200;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Column {
        QWidget* widget = nullptr;
        QLabel* title = nullptr;
        std::vector<SpaceCellView*> cells;
    };

    void scheduleRedraw();
    void redrawSlice();
    // The running redraw's next slice, on a later turn.
    void postSlice();
    void paintSeen();
    Column makeColumn();
    void placeColumn(Column& column, std::size_t from);
    void retireCell(SpaceCellView* cell);
    // The keys of the Grid that are no text: arrows, digits, Enter, Escape.
    bool handleKey(QKeyEvent* event);
    void filterTyped(const QString& text);
    // The windows `space` shows under the filter.
    const std::vector<WindowRecord>& shownOn(CGSSpaceID space) const;
    void select(const std::optional<GridSelection>& selection);
    SpaceCellView* cellOf(CGSSpaceID space) const;

    std::shared_ptr<GridModel> model_;
    QScrollArea* scroll_ = nullptr;
    QLineEdit* filterField_ = nullptr;
    QLabel* matchLabel_ = nullptr;
    WindowFilter filter_;
    // While filtering: the matching windows of each Space, and how many windows match.
    std::unordered_map<CGSSpaceID, std::vector<WindowRecord>> matching_;
    std::size_t matchCount_ = 0;
    // The rows as the last redraw laid them out, for the arrow keys.
    GridLayout layout_;
    std::optional<GridSelection> selection_;
    QWidget* content_ = nullptr;
    QHBoxLayout* columnsLayout_ = nullptr;
    std::vector<Column> columns_;
    // Cells no longer needed, kept hidden while a drag from a row may run on their stack.
    std::vector<SpaceCellView*> retired_;
    bool redrawPending_ = false;
    bool redrawing_ = false;
    // Shown and not painted since: the slices wait (see paintEvent).
    bool awaitingPaint_ = false;
    // A slice came due meanwhile.
    bool sliceWaiting_ = false;
    QTimer paintWait_;
    // Runs the waiting slice after the paint.
    QTimer resume_;
    // Where the running redraw has got to: the column, then the cell in it.
    std::size_t nextColumn_ = 0, nextCell_ = 0;
    unsigned generation_ = 0;
    int redraws_ = 0;
};

} // namespace vantorel
