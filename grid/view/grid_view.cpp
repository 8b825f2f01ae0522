#include "grid/view/grid_view.h"

#include "grid/view/space_cell_view.h"
#include "spaces/view/space_look.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace vantorel {

GridView::GridView(std::shared_ptr<GridModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setMinimumSize(560, 400);

    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(8);
    stack->setContentsMargins(0, 0, 0, 0);

    auto* header = new QHBoxLayout;
    const int inset = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    header->setContentsMargins(inset, 0, inset, 0);
    auto* name = new QLabel(QStringLiteral("Vantorel"));
    name->setFont(SpaceLook::font(SpaceLook::TextStyle::headline));
    header->addWidget(name);
    header->addStretch(1);
    auto* refresh = new QPushButton(QStringLiteral("Refresh"));
    refresh->setAccessibleName(QStringLiteral("Refresh"));
    connect(refresh, &QPushButton::clicked, this, [this] { model_->refresh(); });
    header->addWidget(refresh);
    stack->addLayout(header);

    scroll_ = new QScrollArea;
    // Scroll bars only while the content overflows.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setWidgetResizable(true);
    scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll_->setAccessibleName(QStringLiteral("Displays and Spaces"));
    content_ = new QWidget;
    // Grown at the bottom as cells are added: only the new part paints, not
    // every cell in view again.
    content_->setAttribute(Qt::WA_StaticContents);
    columnsLayout_ = new QHBoxLayout(content_);
    columnsLayout_->setSpacing(12);
    columnsLayout_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    columnsLayout_->addStretch(1);
    scroll_->setWidget(content_);
    stack->addWidget(scroll_, 1);

    // The model notifies before each change and three times per refresh:
    // redraw once, a turn later, from the values as they then stand.
    QPointer<GridView> self(this);
    model_->observe([self] {
        if (self)
            self->scheduleRedraw();
    });
    paintWait_.setSingleShot(true);
    paintWait_.setInterval(kPaintWaitMs);
    connect(&paintWait_, &QTimer::timeout, this, [this] { paintSeen(); });
    resume_.setSingleShot(true);
    resume_.setInterval(0);
    connect(&resume_, &QTimer::timeout, this, [this] {
        if (redrawing_ && !redrawPending_ && !awaitingPaint_)
            redrawSlice();
    });
    redraw();
}

// The map of the window brings its first paint, the costliest of all (the
// window's buffer is new): a slice in the same turn would double it.
void GridView::showEvent(QShowEvent*) {
    awaitingPaint_ = true;
    paintWait_.start();
}

void GridView::hideEvent(QHideEvent*) {
    paintSeen();
}

void GridView::paintEvent(QPaintEvent*) {
    if (awaitingPaint_)
        paintSeen();
}

void GridView::paintSeen() {
    awaitingPaint_ = false;
    paintWait_.stop();
    if (!std::exchange(sliceWaiting_, false))
        return;
    // Not a posted call: posted during the paint's turn, it could run in
    // that same turn. A timer started now is not due before the next.
    resume_.start();
}

void GridView::scheduleRedraw() {
    if (redrawPending_)
        return;
    redrawPending_ = true;
    // Unless a direct redraw() has taken the model's values meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (redrawPending_)
                redraw();
        },
        Qt::QueuedConnection);
}

GridView::Column GridView::makeColumn() {
    Column column;
    column.widget = new QWidget;
    column.widget->setAttribute(Qt::WA_StaticContents);
    column.title = new QLabel(column.widget);
    column.title->setFont(SpaceLook::font(SpaceLook::TextStyle::subheadline));
    return column;
}

// The title, then the cells one under another; placed by hand, as the cells
// have fixed sizes and a layout over a thousand of them would cost more than it does.
// Cells before `from` are where they belong already.
void GridView::placeColumn(Column& column, std::size_t from) {
    constexpr int kGap = 8;
    const int width = SpaceCellView::kWidth;
    int y = 0;
    if (from == 0) {
        const int titleHeight = column.title->sizeHint().height();
        column.title->setGeometry(0, 0, width, titleHeight);
        y = titleHeight;
    } else {
        from = std::min(from, column.cells.size());
        y = column.cells[from - 1]->geometry().bottom() + 1;
    }
    for (std::size_t i = from; i < column.cells.size(); ++i) {
        y += kGap;
        column.cells[i]->move(0, y);
        y += column.cells[i]->height();
    }
    column.widget->setFixedSize(width, y);
}

void GridView::retireCell(SpaceCellView* cell) {
    cell->hide();
    // A drag from one of its rows runs on its stack until the drop.
    if (SpaceCellView::dragging())
        retired_.push_back(cell);
    else
        cell->deleteLater();
}

void GridView::redraw() {
    redrawPending_ = false;
    redrawing_ = true;
    ++generation_;
    sliceWaiting_ = false;
    resume_.stop();
    nextColumn_ = nextCell_ = 0;
    if (!SpaceCellView::dragging()) {
        for (SpaceCellView* cell : retired_)
            cell->deleteLater();
        retired_.clear();
    }
    const auto& displays = model_->displays.get();
    while (columns_.size() < displays.size()) {
        columns_.push_back(makeColumn());
        columnsLayout_->insertWidget(columnsLayout_->count() - 1, columns_.back().widget, 0,
                                     Qt::AlignTop);
    }
    while (columns_.size() > displays.size()) {
        for (SpaceCellView* cell : columns_.back().cells) {
            cell->setParent(content_); // off the column, which goes now
            retireCell(cell);
        }
        columns_.back().widget->deleteLater();
        columns_.back().widget->hide();
        columns_.pop_back();
    }
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const QString title =
            QStringLiteral("Display ") + QString::number(SpaceManager::displayNumber(i));
        columns_[i].title->setText(title);
        columns_[i].widget->setAccessibleName(title);
    }
    redrawSlice();
}

void GridView::redrawSlice() {
    QElapsedTimer elapsed;
    elapsed.start();
    const auto& displays = model_->displays.get();
    const CGSSpaceID active = model_->activeSpace.get();
    std::size_t sliceFrom = nextCell_;
    while (nextColumn_ < displays.size()) {
        Column& column = columns_[nextColumn_];
        const std::vector<SpaceInfo>& spaces = displays[nextColumn_].spaces;
        if (nextCell_ < spaces.size()) {
            if (nextCell_ == column.cells.size()) {
                column.cells.push_back(new SpaceCellView(model_, column.widget));
                column.cells.back()->show();
            }
            const CGSSpaceID id = spaces[nextCell_].id;
            column.cells[nextCell_]->setContent(
                QStringLiteral("Space ") +
                    QString::number(SpaceManager::spaceNumberOnDisplay(nextCell_)) +
                    QStringLiteral("  id ") + QString::number(id),
                id, id == active, model_->windowsOn(id));
            ++nextCell_;
        }
        if (nextCell_ == spaces.size()) {
            while (column.cells.size() > spaces.size()) {
                retireCell(column.cells.back());
                column.cells.pop_back();
            }
            placeColumn(column, sliceFrom);
            ++nextColumn_;
            nextCell_ = sliceFrom = 0;
        } else if (elapsed.elapsed() >= kSliceMs) {
            placeColumn(column, sliceFrom);
            postSlice();
            return;
        }
    }
    redrawing_ = false;
    ++redraws_;
}

void GridView::postSlice() {
    // A posted call runs on the next turn, after input and painting; a zero
    // timer could run twice in one turn. Unless a newer redraw has taken over.
    QMetaObject::invokeMethod(
        this,
        [this, generation = generation_] {
            if (generation != generation_ || redrawPending_)
                return;
            if (awaitingPaint_)
                sliceWaiting_ = true;
            else
                redrawSlice();
        },
        Qt::QueuedConnection);
}

std::vector<SpaceCellView*> GridView::cells() const {
    std::vector<SpaceCellView*> out;
    for (const Column& column : columns_)
        out.insert(out.end(), column.cells.begin(), column.cells.end());
    return out;
}

} // namespace vantorel
