/*
 * Paints one Space's windows as a box of fixed width and makes it both source and target of window
 * drags. Painting, hit testing and the accessible items share the same geometry functions, so they
 * agree on where a row is. setContent() builds fresh rows and swaps them in only if they differ
 * from the old. A press remembers a row, enough movement turns it into a drag carrying the
 * window's ID, and the cell it is dropped on passes that ID and its own Space to the model. The
 * drop leaves the rows alone; they change with a later setContent().
 */
#include "grid/view/space_cell_view.h"

#include "common/shown_text.h"
#include "grid/view/edge_scroll.h"
#include "grid/view/space_cell_accessible.h"
#include "grid/window_drag.h"
#include "spaces/view/application_icons.h"
#include "spaces/view/space_look.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFontMetrics>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QStyle>
#include <optional>
#include <utility>

namespace vantorel {

namespace {

using SpaceLook::TextStyle;

const QString kEmptyText = QString::fromUtf8("(empty \u2014 drop a window here)");
const QString kActiveText = QString::fromUtf8("\u25CF active");

// Shared by all cells: how many drags are inside exec() now. dragging() reads it.
int dragDepth = 0;

// Gives nothing for null data or another format. The string view borrows from the local byte
// array, which has to outlive the decoding.
std::optional<WindowDrag> payload(const QMimeData* data) {
    if (!data || !data->hasFormat(WindowDrag::kContentType))
        return std::nullopt;
    const QByteArray bytes = data->data(WindowDrag::kContentType);
    return WindowDrag::decode(std::string_view(bytes.constData(), bytes.size()));
}

} // namespace

QString WindowRow::textFor(const WindowRecord& record) {
    // One line: a line break would draw a second line over the next row.
    const std::string title = withoutBidiControls(record.title);
    // Emptiness is judged on what withoutBidiControls() returned, so a title with nothing left
    // after it also reads "(untitled)".
    return SpaceLook::oneLine(
        QString::fromStdString(withoutBidiControls(record.ownerName)) +
        QString::fromUtf8(" \u00B7 ") +
        (title.empty() ? QStringLiteral("(untitled)") : QString::fromStdString(title)));
}

// Qt offers objects of other classes here too; null leaves those to other factories.
QAccessibleInterface* SpaceCellView::accessibleFactory(const QString&, QObject* object) {
    if (auto* cell = dynamic_cast<SpaceCellView*>(object))
        return new SpaceCellAccessible(cell);
    return nullptr;
}

bool SpaceCellView::dragging() {
    return dragDepth > 0;
}

SpaceCellView::SpaceCellView(std::shared_ptr<GridModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    // The static's initializer runs once per process, however many cells are made; the comma
    // expression gives it a value to hold.
    static const bool accessible = (QAccessible::installFactory(accessibleFactory), true);
    (void)accessible;
    setAcceptDrops(true);
    setFont(SpaceLook::font(TextStyle::caption2));
    setFixedWidth(kWidth);
    // Needed here, since a cell whose first content has no windows returns early from setContent()
    // and never sets its height there.
    setFixedHeight(heightFor(0));
}

// The label and the active mark share this line in different fonts, so the taller one decides.
// Measured once, then kept.
int SpaceCellView::titleHeight() const {
    static const int height = std::max(QFontMetrics(SpaceLook::font(TextStyle::caption)).height(),
                                       QFontMetrics(SpaceLook::font(TextStyle::caption2)).height());
    return height;
}

// One line of the second caption style, inset by 1 above and below.
int SpaceCellView::rowHeight() const {
    static const int height = QFontMetrics(SpaceLook::font(TextStyle::caption2)).height() + 2;
    return height;
}

// The cell's interface goes with it (the accessibility cache follows the
// widget) and takes the interfaces of its rows along.
SpaceCellView::~SpaceCellView() = default;

int SpaceCellView::rowsTop() const {
    return kInset + titleHeight() + kSpacing;
}

// Gaps lie between rows, not after the last. With a row height of 16, three rows take 3 * 20 - 4 =
// 56, and the line shown for no rows takes 14.
int SpaceCellView::heightFor(std::size_t rows) const {
    const int body =
        rows == 0 ? rowHeight() - 2 : static_cast<int>(rows) * (rowHeight() + kSpacing) - kSpacing;
    return rowsTop() + body + kInset;
}

QRect SpaceCellView::rowRect(std::size_t index) const {
    return QRect(kInset, rowsTop() + static_cast<int>(index) * (rowHeight() + kSpacing),
                 kWidth - 2 * kInset, rowHeight());
}

// The side equals the icon size that setContent() asks for; change both together.
QRect SpaceCellView::iconRect(std::size_t index) const {
    const QRect row = rowRect(index);
    const int side = row.height() - 2;
    return QRect(row.left(), row.top() + 1, side, side);
}

// The inverse of rowRect(), with the gaps belonging to no row. With a row height of 16 the step is
// 20: 35 below the first row's top is row 1, while 37 leaves a remainder of 17 and gives -1.
// Points above the rows are turned away first, because division rounds toward zero and would put
// them in row 0.
int SpaceCellView::rowAt(QPoint pos) const {
    if (rows_.empty() || pos.x() < kInset || pos.x() >= kWidth - kInset || pos.y() < rowsTop())
        return -1;
    const int step = rowHeight() + kSpacing;
    const int index = (pos.y() - rowsTop()) / step;
    if (index >= static_cast<int>(rows_.size()) || (pos.y() - rowsTop()) % step >= rowHeight())
        return -1;
    return index;
}

void SpaceCellView::setContent(const QString& shownLabel, CGSSpaceID spaceID, bool isActive,
                               const std::vector<WindowRecord>& windows,
                               std::optional<std::size_t> of) {
    const QString label = of ? shownLabel + QStringLiteral("  \u00B7  ") +
                                   QString::number(windows.size()) + QStringLiteral(" of ") +
                                   QString::number(*of)
                             : shownLabel;
    // Compared before the members are overwritten. The label includes the match count, so a new
    // count repaints the title too.
    const bool titleChanged = label != label_ || isActive != isActive_;
    filtered_ = of.has_value();
    label_ = label;
    spaceID_ = spaceID;
    isActive_ = isActive;
    if (titleChanged) {
        setAccessibleName(isActive ? label + QStringLiteral(", active") : label);
        update();
    }
    const QString description =
        of ? QString::number(windows.size()) +
                 (windows.size() == 1 ? " window matches" : " windows match")
        : windows.empty()
            ? kEmptyText
            : QString::number(windows.size()) + (windows.size() == 1 ? " window" : " windows");
    if (description != accessibleDescription())
        setAccessibleDescription(description);

    std::vector<WindowRow> rows;
    rows.reserve(windows.size());
    ApplicationIcons& icons = ApplicationIcons::shared();
    const int iconSide = rowHeight() - 2;
    for (const WindowRecord& record : windows)
        rows.push_back(WindowRow{record.windowID, WindowRow::textFor(record),
                                 icons.forWindow(record, iconSide)});
    // Equality covers ID, text and the icon's cache key, so a replaced icon counts as a change.
    // Returning here keeps the height, the pressed row and the selection as they are.
    if (rows == rows_)
        return;
    std::vector<WindowRow> before = std::exchange(rows_, std::move(rows));
    // startDrag() uses this index to read rows_, so one past the new end must not survive.
    if (pressedRow_ >= static_cast<int>(rows_.size()))
        pressedRow_ = -1;
    if (selectedRow_ >= static_cast<int>(rows_.size()))
        selectedRow_ = -1;
    // Only once someone has asked for the cell's interface.
    if (accessible_) {
        // Done whether or not a screen reader is active, because items already registered would
        // otherwise outlive their rows.
        accessible_->trim(static_cast<int>(rows_.size()));
        if (QAccessible::isActive())
            accessible_->changed(before);
    }

    setFixedHeight(heightFor(rows_.size()));
    // Still needed after the resize: a renamed window changes the text but not the height.
    update();
}

// Repaints just the old and the new row. The margin of 2 covers the highlight, which paintEvent()
// draws slightly larger than the row. The caller must pass -1 or the index of an existing row.
void SpaceCellView::setSelectedRow(int row) {
    if (row == selectedRow_)
        return;
    if (selectedRow_ >= 0)
        update(rowRect(static_cast<std::size_t>(selectedRow_)).adjusted(-2, -2, 2, 2));
    selectedRow_ = row;
    if (row < 0)
        return;
    update(rowRect(static_cast<std::size_t>(row)).adjusted(-2, -2, 2, 2));
    // selectedRow_ is already set, so a reader that answers the event by asking for the row's
    // state finds it selected.
    if (accessible_ && QAccessible::isActive())
        accessible_->selected(row);
}

void SpaceCellView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    SpaceLook::paintFrame(painter, rect(), palette(), 8, hovering_ || isActive_, isActive_,
                          hovering_ ? 0.15f : 0);

    // Title row: the label in bold caption, then the active mark.
    const int titleTop = kInset, titleH = titleHeight();
    const QRect exposed = event->rect();
    if (exposed.top() < titleTop + titleH) {
        QFont labelFont = SpaceLook::font(TextStyle::caption);
        labelFont.setBold(true);
        painter.setFont(labelFont);
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect labelRect(kInset, titleTop, kWidth - 2 * kInset, titleH);
        QRect used;
        // Reports the space the label took up, which places the active mark just after it.
        painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter, label_, &used);
        if (isActive_) {
            painter.setFont(SpaceLook::font(TextStyle::caption2));
            painter.setPen(SpaceLook::accent(palette()));
            // The platform's spacing between controls in a row; some styles give none.
            const int spacing =
                std::max(6, style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing));
            const QRect markRect(used.right() + 1 + spacing, titleTop, kWidth, titleH);
            painter.drawText(markRect, Qt::AlignLeft | Qt::AlignVCenter, kActiveText);
        }
    }
    painter.setFont(font());
    if (rows_.empty()) {
        painter.setPen(SpaceLook::secondary(palette()));
        painter.drawText(QRect(kInset, rowsTop(), kWidth - 2 * kInset, rowHeight() - 2),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         filtered_ ? QStringLiteral("(none match)") : kEmptyText);
        return;
    }
    // Only the rows the exposed part reaches: in a scrolled view, those on screen.
    const int step = rowHeight() + kSpacing;
    // With a step of 20, an exposed part from 45 to 85 below the first row's top gives rows 2 to
    // 4. An exposed part that starts in the title gives a negative number, raised to 0.
    const int first = std::max(0, (exposed.top() - rowsTop()) / step);
    const int last =
        std::min(static_cast<int>(rows_.size()) - 1, (exposed.bottom() - rowsTop()) / step);
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics metrics = fontMetrics();
    for (int i = first; i <= last; ++i) {
        // The whole row, insets included: low glyphs such as "_" reach into them.
        const QRect row = rowRect(static_cast<std::size_t>(i));
        if (i == selectedRow_) {
            painter.fillRect(row.adjusted(-2, -1, 2, 1), palette().color(QPalette::Highlight));
            painter.setPen(palette().color(QPalette::HighlightedText));
        } else if (i == selectedRow_ + 1) {
            // Undoes the highlighted pen of the row before. With nothing selected, -1 + 1 matches
            // row 0 and sets the pen it already has.
            painter.setPen(palette().color(QPalette::WindowText));
        }
        const WindowRow& shown = rows_[static_cast<std::size_t>(i)];
        const QRect icon = iconRect(static_cast<std::size_t>(i));
        painter.drawPixmap(icon, shown.icon);
        // The text gets what the icon leaves: with a row height of 16 the icon takes 14 and the
        // gap 4, so 226 of the row's 244 pixels remain before eliding.
        const QRect text = row.adjusted(icon.width() + kSpacing, 0, 0, 0);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(shown.text, Qt::ElideRight, text.width()));
    }
}

void SpaceCellView::mousePressEvent(QMouseEvent* event) {
    // Cleared first, so pressing another button while the left one is down cancels a drag about to
    // start.
    pressedRow_ = -1;
    if (event->button() == Qt::LeftButton) {
        pressPos_ = event->position().toPoint();
        pressedRow_ = rowAt(pressPos_);
    }
    // A press on a row stays with the cell, which then gets the moves that start a drag; others
    // get QWidget's handling.
    if (pressedRow_ < 0)
        QWidget::mousePressEvent(event);
}

void SpaceCellView::mouseReleaseEvent(QMouseEvent* event) {
    pressedRow_ = -1;
    QWidget::mouseReleaseEvent(event);
}

void SpaceCellView::mouseMoveEvent(QMouseEvent* event) {
    if (pressedRow_ < 0 || !(event->buttons() & Qt::LeftButton))
        return;
    // Horizontal and vertical distance added up: with a start distance of 10, moving 6 and 3 is
    // not yet a drag, 6 and 4 is.
    if ((event->position().toPoint() - pressPos_).manhattanLength() <
        QApplication::startDragDistance())
        return;
    const auto row = static_cast<std::size_t>(pressedRow_);
    // Forgotten before the drag starts, so that later moves do not start a second one from the
    // same press.
    pressedRow_ = -1;
    startDrag(row);
}

void SpaceCellView::startDrag(std::size_t row) {
    auto* mime = new QMimeData;
    // The payload is fixed here: a refresh during the drag changes the rows, not what is dragged.
    const std::string json = WindowDrag{rows_[row].windowID}.encode();
    mime->setData(WindowDrag::kContentType, QByteArray(json.data(), qsizetype(json.size())));
    const QRect rect = rowRect(row);
    // Not deleted here: Qt disposes of the drag object after exec(), and the drag owns its data.
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(grab(rect));
    // The picture hangs from the point where the row was pressed, so it does not jump under the
    // pointer.
    drag->setHotSpot(pressPos_ - rect.topLeft());
    // The Grid scrolls while the drag rests near an edge of its view, or with the wheel.
    QPointer<EdgeScroll> edges;
    // Walks up the parents and stops at the nearest scroll area; without one the drag runs with no
    // edge scrolling.
    for (QWidget* w = parentWidget(); w && !edges; w = w->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
            edges = new EdgeScroll(area);
    if (edges)
        edges->start();
    // Runs a nested event loop until the drop; the Grid keeps every cell
    // alive meanwhile (see dragging()), though it may give this one other rows.
    ++dragDepth;
    drag->exec(Qt::MoveAction);
    --dragDepth;
    // Null if the object was destroyed during the nested loop, and deleting null does nothing.
    // After exec() just locals and the shared counter are used, no members of the cell.
    delete edges.data();
}

void SpaceCellView::setHovering(bool hovering) {
    if (hovering != hovering_) {
        hovering_ = hovering;
        update();
    }
}

void SpaceCellView::dragEnterEvent(QDragEnterEvent* event) {
    if (payload(event->mimeData())) {
        event->acceptProposedAction();
        setHovering(true);
    } else {
        event->ignore();
    }
}

void SpaceCellView::dragMoveEvent(QDragMoveEvent* event) {
    // Relies on the answer dragEnterEvent() left in hovering_, which spares decoding the payload
    // on each move.
    if (hovering_)
        event->acceptProposedAction();
    else
        event->ignore();
}

void SpaceCellView::dragLeaveEvent(QDragLeaveEvent*) {
    setHovering(false);
}

void SpaceCellView::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the highlight is cleared here, before the payload
    // is looked at.
    setHovering(false);
    const auto item = payload(event->mimeData());
    if (!item) {
        event->ignore();
        return;
    }
    // Where the window is now is the move's business, not the cell's. Shift
    // held at the drop: the user goes along with the window.
    model_->move(item->windowID, spaceID_, event->modifiers() & Qt::ShiftModifier);
    event->acceptProposedAction();
}

} // namespace vantorel
