#pragma once
// The look the picker and the Grid share: the text styles, the colours and
// the rounded frame around a Space, taken from the desktop's font and palette.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRect>
#include <QString>

class QPainter;

namespace vantorel::SpaceLook {

// The text styles of the views, relative to the desktop's font.
enum class TextStyle { headline, subheadline, caption, caption2, title3 };

// Read once per style: cells and rows ask on every redraw.
QFont font(TextStyle style);

QColor accent(const QPalette& palette);
// Secondary text: the palette's text colour, faded.
QColor secondary(const QPalette& palette);
// No palette role carries an error colour: a red readable on light and dark.
QColor error(const QPalette& palette);

// `text` on one line: every control character (line breaks and tabs among
// them) and the line and paragraph separators become a space.
QString oneLine(QString text);

// The frame of a Space: a rounded outline, in the accent colour when
// `accented`, faint otherwise, two wide for the active Space; `fillAlpha`
// tints the inside with the accent (0: no fill). The line stays inside `rect`.
void paintFrame(QPainter& painter, const QRect& rect, const QPalette& palette, qreal radius,
                bool accented, bool active, float fillAlpha);

} // namespace vantorel::SpaceLook
