#include "grid/view/space_cell_view.h"

#include "common/shown_text.h"
#include "grid/view/edge_scroll.h"
#include "grid/window_drag.h"
#include "spaces/view/space_look.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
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
#include <map>
#include <optional>
#include <utility>

namespace vantorel {

namespace {

using SpaceLook::TextStyle;

const QString kEmptyText = QString::fromUtf8("(empty \u2014 drop a window here)");
const QString kActiveText = QString::fromUtf8("\u25CF active");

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
    return SpaceLook::oneLine(
        QString::fromStdString(withoutBidiControls(record.ownerName)) +
        QString::fromUtf8(" \u00B7 ") +
        (title.empty() ? QStringLiteral("(untitled)") : QString::fromStdString(title)));
}

namespace {

int dragDepth = 0;

// A row as screen readers see it: an item of its cell's list, named after
// the row as it now stands. Has no object of its own; the cell's interface
// registers it and drops it when the row goes.
class AccessibleRow final : public QAccessibleInterface {
  public:
    AccessibleRow(SpaceCellView* cell, int index) : cell_(cell), index_(index) {}

    bool isValid() const override {
        return cell_ && index_ < static_cast<int>(cell_->rows().size());
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return cell_ && cell_->window() ? cell_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return cell_ ? QAccessible::queryAccessibleInterface(cell_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid())
            return {};
        return cell_->rows()[static_cast<std::size_t>(index_)].text;
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect local = cell_->rowRect(static_cast<std::size_t>(index_));
        return QRect(cell_->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!cell_ || !cell_->isVisible())
            s.invisible = true;
        return s;
    }

    const SpaceCellView* cell() const { return cell_.data(); }
    int index() const { return index_; }

  private:
    QPointer<SpaceCellView> cell_;
    int index_;
};

} // namespace

class SpaceCellAccessible final : public QAccessibleWidget {
  public:
    explicit SpaceCellAccessible(SpaceCellView* cell) : QAccessibleWidget(cell, QAccessible::List) {
        cell->accessible_ = this;
    }
    ~SpaceCellAccessible() override {
        // While the cell itself is being destroyed it is a cell no more: no
        // static downcast then, and nothing of it left to clear.
        if (auto* c = dynamic_cast<SpaceCellView*>(widget()))
            c->accessible_ = nullptr;
        trim(0, /*tell=*/false);
    }

    int childCount() const override { return static_cast<int>(cell()->rows().size()); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        if (const auto found = ids_.find(index); found != ids_.end())
            return QAccessible::accessibleInterface(found->second);
        auto* row = new AccessibleRow(cell(), index);
        ids_[index] = QAccessible::registerAccessibleInterface(row);
        return row;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* row = dynamic_cast<const AccessibleRow*>(child);
        return row && row->cell() == cell() && row->isValid() ? row->index() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const int index = cell()->rowAt(cell()->mapFromGlobal(QPoint(x, y)));
        return index >= 0 ? child(index) : nullptr;
    }

    // Forgets the rows from `count` on, telling screen readers they went.
    void trim(int count, bool tell = true) {
        for (auto it = ids_.lower_bound(count); it != ids_.end();) {
            if (QAccessibleInterface* row = QAccessible::accessibleInterface(it->second);
                row && tell) {
                QAccessibleEvent gone(row, QAccessible::ObjectDestroyed);
                QAccessible::updateAccessibility(&gone);
            }
            QAccessible::deleteAccessibleInterface(it->second);
            it = ids_.erase(it);
        }
    }
    // Tells screen readers of rows renamed from `before`, and of rows added.
    void changed(const std::vector<WindowRow>& before) {
        const std::vector<WindowRow>& now = cell()->rows();
        for (auto& [index, id] : ids_) {
            const auto i = static_cast<std::size_t>(index);
            if (i < before.size() && i < now.size() && before[i].text != now[i].text) {
                QAccessibleEvent renamed(QAccessible::accessibleInterface(id),
                                         QAccessible::NameChanged);
                QAccessible::updateAccessibility(&renamed);
            }
        }
        for (std::size_t i = before.size(); i < now.size(); ++i) {
            QAccessibleEvent added(child(static_cast<int>(i)), QAccessible::ObjectCreated);
            QAccessible::updateAccessibility(&added);
        }
    }

  private:
    SpaceCellView* cell() const { return static_cast<SpaceCellView*>(widget()); }

    mutable std::map<int, QAccessible::Id> ids_;
};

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
    static const bool accessible = (QAccessible::installFactory(accessibleFactory), true);
    (void)accessible;
    setAcceptDrops(true);
    setFont(SpaceLook::font(TextStyle::caption2));
    setFixedWidth(kWidth);
    setFixedHeight(heightFor(0));
}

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

int SpaceCellView::heightFor(std::size_t rows) const {
    const int body =
        rows == 0 ? rowHeight() - 2 : static_cast<int>(rows) * (rowHeight() + kSpacing) - kSpacing;
    return rowsTop() + body + kInset;
}

QRect SpaceCellView::rowRect(std::size_t index) const {
    return QRect(kInset, rowsTop() + static_cast<int>(index) * (rowHeight() + kSpacing),
                 kWidth - 2 * kInset, rowHeight());
}

int SpaceCellView::rowAt(QPoint pos) const {
    if (rows_.empty() || pos.x() < kInset || pos.x() >= kWidth - kInset || pos.y() < rowsTop())
        return -1;
    const int step = rowHeight() + kSpacing;
    const int index = (pos.y() - rowsTop()) / step;
    if (index >= static_cast<int>(rows_.size()) || (pos.y() - rowsTop()) % step >= rowHeight())
        return -1;
    return index;
}

void SpaceCellView::setContent(const QString& label, CGSSpaceID spaceID, bool isActive,
                               const std::vector<WindowRecord>& windows) {
    const bool titleChanged = label != label_ || isActive != isActive_;
    label_ = label;
    spaceID_ = spaceID;
    isActive_ = isActive;
    if (titleChanged) {
        setAccessibleName(isActive ? label + QStringLiteral(", active") : label);
        update();
    }
    const QString description =
        windows.empty()
            ? kEmptyText
            : QString::number(windows.size()) + (windows.size() == 1 ? " window" : " windows");
    if (description != accessibleDescription())
        setAccessibleDescription(description);

    std::vector<WindowRow> rows;
    rows.reserve(windows.size());
    for (const WindowRecord& record : windows)
        rows.push_back(WindowRow{record.windowID, WindowRow::textFor(record)});
    if (rows == rows_)
        return;
    std::vector<WindowRow> before = std::exchange(rows_, std::move(rows));
    if (pressedRow_ >= static_cast<int>(rows_.size()))
        pressedRow_ = -1;
    // Only once someone has asked for the cell's interface.
    if (accessible_) {
        accessible_->trim(static_cast<int>(rows_.size()));
        if (QAccessible::isActive())
            accessible_->changed(before);
    }

    setFixedHeight(heightFor(rows_.size()));
    update();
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
                         Qt::AlignLeft | Qt::AlignVCenter, kEmptyText);
        return;
    }
    // Only the rows the exposed part reaches: in a scrolled view, those on screen.
    const int step = rowHeight() + kSpacing;
    const int first = std::max(0, (exposed.top() - rowsTop()) / step);
    const int last =
        std::min(static_cast<int>(rows_.size()) - 1, (exposed.bottom() - rowsTop()) / step);
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics metrics = fontMetrics();
    for (int i = first; i <= last; ++i) {
        // The whole row, insets included: low glyphs such as "_" reach into them.
        const QRect row = rowRect(static_cast<std::size_t>(i));
        painter.drawText(row, Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(rows_[static_cast<std::size_t>(i)].text, Qt::ElideRight,
                                            row.width()));
    }
}

void SpaceCellView::mousePressEvent(QMouseEvent* event) {
    pressedRow_ = -1;
    if (event->button() == Qt::LeftButton) {
        pressPos_ = event->position().toPoint();
        pressedRow_ = rowAt(pressPos_);
    }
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
    if ((event->position().toPoint() - pressPos_).manhattanLength() <
        QApplication::startDragDistance())
        return;
    const auto row = static_cast<std::size_t>(pressedRow_);
    pressedRow_ = -1;
    startDrag(row);
}

void SpaceCellView::startDrag(std::size_t row) {
    auto* mime = new QMimeData;
    // The payload is fixed here: a refresh during the drag changes the rows, not what is dragged.
    const std::string json = WindowDrag{rows_[row].windowID}.encode();
    mime->setData(WindowDrag::kContentType, QByteArray(json.data(), qsizetype(json.size())));
    const QRect rect = rowRect(row);
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(grab(rect));
    drag->setHotSpot(pressPos_ - rect.topLeft());
    // The Grid scrolls while the drag rests near an edge of its view, or with the wheel.
    QPointer<EdgeScroll> edges;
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
    if (hovering_)
        event->acceptProposedAction();
    else
        event->ignore();
}

void SpaceCellView::dragLeaveEvent(QDragLeaveEvent*) {
    setHovering(false);
}

void SpaceCellView::dropEvent(QDropEvent* event) {
    setHovering(false);
    const auto item = payload(event->mimeData());
    if (!item) {
        event->ignore();
        return;
    }
    // Where the window is now is the move's business, not the cell's.
    model_->move(item->windowID, spaceID_);
    event->acceptProposedAction();
}

} // namespace vantorel
