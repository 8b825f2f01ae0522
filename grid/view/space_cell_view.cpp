#include "grid/view/space_cell_view.h"

#include "common/shown_text.h"
#include "grid/view/edge_scroll.h"
#include "grid/window_drag.h"
#include "spaces/view/space_look.h"

#include <QAbstractScrollArea>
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

// The font comes from the cell: one font per cell, not per row.
WindowRow::WindowRow(QWidget* parent) : QWidget(parent) {}

QString WindowRow::textFor(const WindowRecord& record) {
    // One line: a line break would draw a second line over the next row.
    const std::string title = withoutBidiControls(record.title);
    return SpaceLook::oneLine(
        QString::fromStdString(withoutBidiControls(record.ownerName)) +
        QString::fromUtf8(" \u00B7 ") +
        (title.empty() ? QStringLiteral("(untitled)") : QString::fromStdString(title)));
}

void WindowRow::setRecord(const WindowRecord& record) {
    windowID_ = record.windowID;
    QString text = textFor(record);
    if (text != text_) {
        text_ = std::move(text);
        setAccessibleName(text_);
        update();
    }
}

void WindowRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The whole row, insets included: low glyphs such as "_" reach into them.
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text_, Qt::ElideRight, width()));
}

void WindowRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        pressPos_ = event->position().toPoint();
    }
}

void WindowRow::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || !(event->buttons() & Qt::LeftButton))
        return;
    if ((event->position().toPoint() - pressPos_).manhattanLength() <
        QApplication::startDragDistance())
        return;
    pressed_ = false;
    auto* mime = new QMimeData;
    const std::string json = WindowDrag{windowID_}.encode();
    mime->setData(WindowDrag::kContentType, QByteArray(json.data(), qsizetype(json.size())));
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(grab());
    drag->setHotSpot(pressPos_);
    // The Grid scrolls while the drag rests near an edge of its view.
    QPointer<EdgeScroll> edges;
    for (QWidget* w = parentWidget(); w && !edges; w = w->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
            edges = new EdgeScroll(area);
    if (edges)
        edges->start();
    // Runs a nested event loop until the drop; `this` may be reused meanwhile
    // but is never deleted by a redraw (rows are pooled).
    drag->exec(Qt::MoveAction);
    delete edges.data();
}

SpaceCellView::SpaceCellView(std::shared_ptr<GridModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setAcceptDrops(true);
    setFont(SpaceLook::font(TextStyle::caption2));
    setFixedWidth(kWidth);
    setFixedHeight(titleHeight() + 2 * kInset);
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

std::vector<WindowRow*> SpaceCellView::rows() const {
    return {rowPool_.begin(), rowPool_.begin() + static_cast<std::ptrdiff_t>(rowsInUse_)};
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
    setAccessibleDescription(windows.empty() ? kEmptyText
                                             : QString::number(windows.size()) +
                                                   (windows.size() == 1 ? " window" : " windows"));

    const int left = kInset, width = kWidth - 2 * kInset, step = rowHeight() + kSpacing;
    int y = kInset + titleHeight() + kSpacing;
    while (rowPool_.size() < windows.size())
        rowPool_.push_back(new WindowRow(this));
    for (std::size_t i = 0; i < windows.size(); ++i) {
        WindowRow* row = rowPool_[i];
        row->setRecord(windows[i]);
        row->setGeometry(left, y, width, rowHeight());
        y += step;
        if (i >= rowsInUse_)
            row->show();
    }
    for (std::size_t i = windows.size(); i < rowsInUse_; ++i)
        rowPool_[i]->hide();
    if (windows.empty() || windows.size() != rowsInUse_)
        update(); // the empty text comes or goes
    rowsInUse_ = windows.size();

    const int body =
        windows.empty() ? rowHeight() - 2 : static_cast<int>(windows.size()) * step - kSpacing;
    setFixedHeight(kInset + titleHeight() + kSpacing + body + kInset);
}

void SpaceCellView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    SpaceLook::paintFrame(painter, rect(), palette(), 8, hovering_ || isActive_, isActive_,
                          hovering_ ? 0.15f : 0);

    // Title row: the label in bold caption, then the active mark.
    const int titleTop = kInset, titleH = titleHeight();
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
        const int spacing = std::max(6, style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing));
        const QRect markRect(used.right() + 1 + spacing, titleTop, kWidth, titleH);
        painter.drawText(markRect, Qt::AlignLeft | Qt::AlignVCenter, kActiveText);
    }
    if (rowsInUse_ == 0) {
        painter.setFont(SpaceLook::font(TextStyle::caption2));
        painter.setPen(SpaceLook::secondary(palette()));
        painter.drawText(
            QRect(kInset, titleTop + titleH + kSpacing, kWidth - 2 * kInset, rowHeight() - 2),
            Qt::AlignLeft | Qt::AlignVCenter, kEmptyText);
    }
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
