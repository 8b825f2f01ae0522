#include "grid/view/grid_view.h"

#include "grid/view/space_cell_view.h"
#include "spaces/view/space_look.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace vantorel {

namespace {

// Screen readers hear each Space cell as a list named after its Space and
// each window row as an item of it, named owner " · " title.
QAccessibleInterface* accessibleGridPart(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (dynamic_cast<SpaceCellView*>(widget))
        return new QAccessibleWidget(widget, QAccessible::List);
    if (dynamic_cast<WindowRow*>(widget))
        return new QAccessibleWidget(widget, QAccessible::ListItem);
    return nullptr;
}

} // namespace

GridView::GridView(std::shared_ptr<GridModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    static const bool accessibleParts = (QAccessible::installFactory(accessibleGridPart), true);
    (void)accessibleParts;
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
    redraw();
}

void GridView::scheduleRedraw() {
    if (redrawPending_)
        return;
    redrawPending_ = true;
    QMetaObject::invokeMethod(
        this, [this] { redraw(); }, Qt::QueuedConnection);
}

GridView::Column GridView::makeColumn() {
    Column column;
    column.widget = new QWidget;
    column.layout = new QVBoxLayout(column.widget);
    column.layout->setContentsMargins(0, 0, 0, 0);
    column.layout->setSpacing(8);
    column.layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column.title = new QLabel;
    column.title->setFont(SpaceLook::font(SpaceLook::TextStyle::subheadline));
    column.layout->addWidget(column.title);
    column.layout->addStretch(1);
    return column;
}

void GridView::displayColumn(Column& column, std::size_t index, const DisplaySpaces& disp) {
    const QString title =
        QStringLiteral("Display ") + QString::number(SpaceManager::displayNumber(index));
    column.title->setText(title);
    column.widget->setAccessibleName(title);

    while (column.cells.size() < disp.spaces.size()) {
        auto* cell = new SpaceCellView(model_, column.widget);
        // Before the stretch that keeps the cells at the top.
        column.layout->insertWidget(column.layout->count() - 1, cell);
        column.cells.push_back(cell);
    }
    while (column.cells.size() > disp.spaces.size()) {
        column.cells.back()->deleteLater(); // may hold a row being dragged
        column.cells.back()->hide();
        column.cells.pop_back();
    }

    for (std::size_t j = 0; j < disp.spaces.size(); ++j) {
        const CGSSpaceID id = disp.spaces[j].id;
        column.cells[j]->setContent(QStringLiteral("Space ") +
                                        QString::number(SpaceManager::spaceNumberOnDisplay(j)) +
                                        QStringLiteral("  id ") + QString::number(id),
                                    id, id == model_->activeSpace.get(), model_->windowsOn(id));
    }
}

void GridView::redraw() {
    redrawPending_ = false;
    ++redraws_;
    const auto& displays = model_->displays.get();
    while (columns_.size() < displays.size()) {
        columns_.push_back(makeColumn());
        columnsLayout_->insertWidget(columnsLayout_->count() - 1, columns_.back().widget, 0,
                                     Qt::AlignTop);
    }
    while (columns_.size() > displays.size()) {
        columns_.back().widget->deleteLater();
        columns_.back().widget->hide();
        columns_.pop_back();
    }
    for (std::size_t i = 0; i < displays.size(); ++i)
        displayColumn(columns_[i], i, displays[i]);
}

std::vector<SpaceCellView*> GridView::cells() const {
    std::vector<SpaceCellView*> out;
    for (const Column& column : columns_)
        out.insert(out.end(), column.cells.begin(), column.cells.end());
    return out;
}

} // namespace vantorel
