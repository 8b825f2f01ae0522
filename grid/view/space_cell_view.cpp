#include "grid/view/space_cell_view.h"

#include "common/shown_text.h"
#include "grid/window_drag.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFontMetrics>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QStyle>
#include <optional>

namespace vantorel {

namespace GridStyle {

namespace {
QFont scaled(double factor, bool bold) {
    QFont font = QApplication::font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * factor)));
    font.setBold(bold);
    return font;
}
} // namespace

// Read once: every cell and row asks for them on each redraw.
QFont headline() {
    static const QFont font = scaled(1.15, true);
    return font;
}
QFont subheadline() {
    static const QFont font = scaled(0.95, true);
    return font;
}
QFont caption() {
    static const QFont font = scaled(0.9, false);
    return font;
}
QFont caption2() {
    static const QFont font = scaled(0.85, false);
    return font;
}
QColor accent() {
    return QApplication::palette().color(QPalette::Highlight);
}
QColor secondary() {
    return QApplication::palette().color(QPalette::PlaceholderText);
}

} // namespace GridStyle

namespace {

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
    const std::string title = withoutBidiControls(record.title);
    return QString::fromStdString(withoutBidiControls(record.ownerName)) +
           QString::fromUtf8(" \u00B7 ") +
           (title.empty() ? QStringLiteral("(untitled)") : QString::fromStdString(title));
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
    // Runs a nested event loop until the drop; `this` may be reused meanwhile
    // but is never deleted by a redraw (rows are pooled).
    drag->exec(Qt::MoveAction);
}

SpaceCellView::SpaceCellView(std::shared_ptr<GridModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setAcceptDrops(true);
    setFont(GridStyle::caption2());
    setFixedWidth(kWidth);
    setFixedHeight(titleHeight() + 2 * kInset);
}

int SpaceCellView::titleHeight() const {
    static const int height = std::max(QFontMetrics(GridStyle::caption()).height(),
                                       QFontMetrics(GridStyle::caption2()).height());
    return height;
}

// One line of the second caption style, inset by 1 above and below.
int SpaceCellView::rowHeight() const {
    static const int height = QFontMetrics(GridStyle::caption2()).height() + 2;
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
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = GridStyle::accent();
    const qreal lineWidth = isActive_ ? 2 : 1;
    const QRectF shape =
        QRectF(rect()).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
    QPainterPath path;
    path.addRoundedRect(shape, 8, 8);
    if (hovering_) {
        QColor fill = accent;
        fill.setAlphaF(0.15f);
        painter.fillPath(path, fill);
    }
    QColor border = accent;
    if (!hovering_ && !isActive_) {
        border = GridStyle::secondary();
        border.setAlphaF(0.4f);
    }
    painter.setPen(QPen(border, lineWidth));
    painter.drawPath(path);

    // Title row: the label in bold caption, then the active mark.
    const int titleTop = kInset, titleH = titleHeight();
    QFont labelFont = GridStyle::caption();
    labelFont.setBold(true);
    painter.setFont(labelFont);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect labelRect(kInset, titleTop, kWidth - 2 * kInset, titleH);
    QRect used;
    painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter, label_, &used);
    if (isActive_) {
        painter.setFont(GridStyle::caption2());
        painter.setPen(accent);
        // The platform's spacing between controls in a row; some styles give none.
        const int spacing = std::max(6, style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing));
        const QRect markRect(used.right() + 1 + spacing, titleTop, kWidth, titleH);
        painter.drawText(markRect, Qt::AlignLeft | Qt::AlignVCenter, kActiveText);
    }
    if (rowsInUse_ == 0) {
        painter.setFont(GridStyle::caption2());
        painter.setPen(GridStyle::secondary());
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
