#pragma once
// The Grid's content: a header with "Refresh" and a scroll area with one
// column per display and one cell per Space. Follows the model: the
// notifications of one event-loop turn (a refresh publishes three) become
// one redraw, which reuses the columns, cells and rows it already has.

#include "grid/grid_model.h"

#include <QWidget>
#include <memory>
#include <vector>

class QLabel;
class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vantorel {

class SpaceCellView;

class GridView : public QWidget {
  public:
    explicit GridView(std::shared_ptr<GridModel> model, QWidget* parent = nullptr);

    // Builds the content from the model now (normally done one turn after a change).
    void redraw();

    // The cells of every column, in order; for tests and benchmarks.
    std::vector<SpaceCellView*> cells() const;
    QScrollArea* scrollArea() const { return scroll_; }
    int redrawCount() const { return redraws_; }

  private:
    struct Column {
        QWidget* widget = nullptr;
        QVBoxLayout* layout = nullptr;
        QLabel* title = nullptr;
        std::vector<SpaceCellView*> cells;
    };

    void scheduleRedraw();
    Column makeColumn();
    void displayColumn(Column& column, std::size_t index, const DisplaySpaces& disp);

    std::shared_ptr<GridModel> model_;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QHBoxLayout* columnsLayout_ = nullptr;
    std::vector<Column> columns_;
    bool redrawPending_ = false;
    int redraws_ = 0;
};

} // namespace vantorel
