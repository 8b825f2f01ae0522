#include "grid/view/grid_view.h"

#include "grid/view/space_cell_view.h"
#include "picker/picker_control.h"
#include "spaces/view/space_look.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_set>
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
    // Typing anywhere in the Grid goes here (keyPressEvent); the keys that
    // are no text choose and send windows (handleKey).
    filterField_ = new QLineEdit;
    filterField_->setPlaceholderText(QStringLiteral("Type to find a window"));
    filterField_->setAccessibleName(QStringLiteral("Find a window"));
    filterField_->installEventFilter(this);
    connect(filterField_, &QLineEdit::textChanged, this,
            [this](const QString& text) { filterTyped(text); });
    header->addWidget(filterField_, 1);
    matchLabel_ = new QLabel;
    matchLabel_->setFont(SpaceLook::font(SpaceLook::TextStyle::caption));
    header->addWidget(matchLabel_);
    setFocusProxy(filterField_);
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
    filterField_->setFocus();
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

    // The filter applies to the windows as they now stand: a window renamed
    // into it or out of it comes or goes with this redraw.
    matching_.clear();
    matchCount_ = 0;
    if (!filter_.empty()) {
        std::unordered_set<CGWindowID> matched;
        for (const auto& [space, windows] : model_->windowsBySpace.get()) {
            std::vector<WindowRecord>& kept = matching_[space];
            for (const WindowRecord& window : windows)
                if (filter_.matches(window)) {
                    kept.push_back(window);
                    matched.insert(window.windowID);
                }
        }
        matchCount_ = matched.size();
    }
    layout_.columns.assign(displays.size(), {});
    for (std::size_t c = 0; c < displays.size(); ++c)
        for (const SpaceInfo& space : displays[c].spaces) {
            GridLayout::Cell cell{space.id, {}};
            for (const WindowRecord& window : shownOn(space.id))
                cell.windows.push_back(window.windowID);
            layout_.columns[c].push_back(std::move(cell));
        }
    selection_ = GridNavigation::follow(layout_, selection_);

    const QString matches = matchText();
    if (matches != filterField_->accessibleDescription()) {
        matchLabel_->setText(matches);
        filterField_->setAccessibleDescription(matches);
        // Heard while typing: the field keeps the focus.
        if (QAccessible::isActive()) {
            QAccessibleEvent told(filterField_, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&told);
        }
    }
    redrawSlice();
}

QString GridView::matchText() const {
    if (filter_.empty())
        return {};
    if (matchCount_ == 0)
        return QStringLiteral("No window matches");
    return QString::number(matchCount_) + (matchCount_ == 1 ? QStringLiteral(" window matches")
                                                            : QStringLiteral(" windows match"));
}

const std::vector<WindowRecord>& GridView::shownOn(CGSSpaceID space) const {
    if (filter_.empty())
        return model_->windowsOn(space);
    static const std::vector<WindowRecord> none;
    const auto found = matching_.find(space);
    return found == matching_.end() ? none : found->second;
}

void GridView::filterTyped(const QString& text) {
    filter_ = WindowFilter(text.toStdString());
    scheduleRedraw();
}

SpaceCellView* GridView::cellOf(CGSSpaceID space) const {
    for (const Column& column : columns_)
        for (SpaceCellView* cell : column.cells)
            if (cell->spaceID() == space)
                return cell;
    return nullptr;
}

void GridView::select(const std::optional<GridSelection>& selection) {
    if (selection_)
        if (SpaceCellView* cell = cellOf(selection_->space))
            cell->setSelectedRow(-1);
    selection_ = selection;
    if (!selection_)
        return;
    SpaceCellView* cell = cellOf(selection_->space);
    if (!cell)
        return;
    const auto& rows = cell->rows();
    const auto at = std::find_if(rows.begin(), rows.end(), [&](const WindowRow& row) {
        return row.windowID == selection_->window;
    });
    if (at == rows.end())
        return;
    const auto index = static_cast<std::size_t>(at - rows.begin());
    cell->setSelectedRow(static_cast<int>(index));
    const QRect row = cell->rowRect(index);
    const QPoint centre = cell->mapTo(content_, row.center());
    scroll_->ensureVisible(centre.x(), centre.y(), row.width() / 2, row.height() * 2);
}

bool GridView::handleKey(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if (modifiers != Qt::NoModifier)
        return false;
    // Letters typed just before are laid out first: an arrow or a digit that
    // arrives in the same batch acts on the rows they leave.
    const bool acts = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left ||
                      key == Qt::Key_Right || key == Qt::Key_Return || key == Qt::Key_Enter ||
                      (key >= Qt::Key_1 && key <= Qt::Key_9 && selection_);
    if (acts && redrawPending_)
        redraw();
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const GridStep step = key == Qt::Key_Up     ? GridStep::up
                              : key == Qt::Key_Down ? GridStep::down
                              : key == Qt::Key_Left ? GridStep::left
                                                    : GridStep::right;
        select(GridNavigation::step(layout_, selection_, step));
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        if (!selection_)
            return false;
        for (const WindowRecord& window : model_->windowsOn(selection_->space))
            if (window.windowID == selection_->window) {
                pickerControl().open(FocusedWindow{window.pid, window.windowID, window.title});
                return true;
            }
        return false;
    }
    case Qt::Key_Escape:
        if (!filterField_->text().isEmpty())
            filterField_->clear();
        else
            window()->hide();
        return true;
    default:
        break;
    }
    // A digit sends the selected window; without a selection it is text to find.
    if (key >= Qt::Key_1 && key <= Qt::Key_9 && selection_) {
        model_->moveToNumber(selection_->window, key - Qt::Key_0);
        return true;
    }
    return false;
}

bool GridView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == filterField_ && event->type() == QEvent::KeyPress)
        return handleKey(static_cast<QKeyEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

// Keys that reach the Grid past another control (the Refresh button):
// text goes to the field, as if typed there.
void GridView::keyPressEvent(QKeyEvent* event) {
    if (handleKey(event))
        return;
    if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
        filterField_->setFocus();
        filterField_->insert(event->text());
        return;
    }
    QWidget::keyPressEvent(event);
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
            SpaceCellView* cell = column.cells[nextCell_];
            const std::vector<WindowRecord>& shown = shownOn(id);
            cell->setContent(QStringLiteral("Space ") +
                                 QString::number(SpaceManager::spaceNumberOnDisplay(nextCell_)) +
                                 QStringLiteral("  id ") + QString::number(id),
                             id, id == active, shown,
                             filter_.empty() ? std::nullopt
                                             : std::optional(model_->windowsOn(id).size()));
            int selected = -1;
            if (selection_ && selection_->space == id)
                for (std::size_t r = 0; r < shown.size(); ++r)
                    if (shown[r].windowID == selection_->window)
                        selected = static_cast<int>(r);
            cell->setSelectedRow(selected);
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
