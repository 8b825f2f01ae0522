/*
 * Derives fonts, colours and the frame from the application's font and the palette passed in. The
 * colour functions work from the palette at each call, so they follow a changed one, while font()
 * keeps what it built at its first call. paintFrame() draws with accent() and secondary() and
 * leaves the painter's state as it found it.
 */
#include "spaces/view/space_look.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace vantorel::SpaceLook {

namespace {

// A font set in pixels reports a point size of -1, so its pixel size is scaled instead, to no less
// than 1.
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

QFont font(TextStyle style) {
    // All five are built at the first call, which must therefore come after the QApplication
    // exists; a later change of the desktop's font is not picked up.
    static const QFont headline = scaled(1.15, true);
    static const QFont subheadline = scaled(0.95, true);
    static const QFont caption = scaled(0.9, false);
    static const QFont caption2 = scaled(0.85, false);
    static const QFont title3 = scaled(1.2, true);
    switch (style) {
    case TextStyle::headline:
        return headline;
    case TextStyle::subheadline:
        return subheadline;
    case TextStyle::caption:
        return caption;
    case TextStyle::caption2:
        return caption2;
    case TextStyle::title3:
        return title3;
    }
    // Reached only by a value outside the enum.
    return caption;
}

QColor accent(const QPalette& palette) {
    return palette.color(QPalette::Highlight);
}

QColor secondary(const QPalette& palette) {
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(0.55f);
    return c;
}

QColor error(const QPalette& palette) {
    // Lightness runs from 0 to 255: a window colour in the darker half gets the paler red.
    return palette.color(QPalette::Window).lightness() < 128 ? QColor(255, 105, 97)
                                                             : QColor(200, 30, 30);
}

QString oneLine(QString text) {
    for (QChar& c : text) {
        const QChar::Category category = c.category();
        // Replaced one for one, so the length stays the same: a CR LF pair becomes two spaces.
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            c = u' ';
    }
    return text;
}

void paintFrame(QPainter& painter, const QRect& rect, const QPalette& palette, qreal radius,
                bool accented, bool active, float fillAlpha) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal width = active ? 2.0 : 1.0;
    // The stroke straddles the outline: keep it inside the rectangle.
    const QRectF shape = QRectF(rect).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    QPainterPath path;
    path.addRoundedRect(shape, radius, radius);
    // Filled before the outline is drawn, so the tint does not cover the line.
    if (fillAlpha > 0) {
        QColor fill = accent(palette);
        fill.setAlphaF(fillAlpha);
        painter.fillPath(path, fill);
    }
    QColor border = accented ? accent(palette) : secondary(palette);
    // Half of secondary()'s 0.55, so about 0.275.
    if (!accented)
        border.setAlphaF(border.alphaF() * 0.5f);
    painter.setPen(QPen(border, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawPath(path);
    painter.restore();
}

} // namespace vantorel::SpaceLook
