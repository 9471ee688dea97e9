#include "ui/radio_row.h"

#include "ui/material_colors.h"

#include <QPainter>

namespace {
// Material list-tile proportions: the icon in a 24 px box, 16 px in from the left.
constexpr int padding = 16;
constexpr int iconBox = 24;
constexpr int iconToText = 16;
constexpr qreal ringRadius = 9.0;
constexpr qreal ringWidth = 2.0;
constexpr qreal dotRadius = 5.0;
} // namespace

RadioRow::RadioRow(const QString &text, QWidget *parent) : QAbstractButton(parent) {
    setText(text);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QSize RadioRow::sizeHint() const {
    const int textWidth = fontMetrics().horizontalAdvance(text());
    return {padding + iconBox + iconToText + textWidth + padding,
            qMax(iconBox, fontMetrics().height()) + padding};
}

QSize RadioRow::minimumSizeHint() const {
    return sizeHint();
}

// The checked state shows the page state only; the click is reported and nothing else.
void RadioRow::nextCheckState() {}

void RadioRow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // Keyboard focus and the pointer show as a light wash, as on a Material list tile.
    if (isDown())
        painter.fillRect(rect(), QColor(MaterialColors::blue100));
    else if (hasFocus() || underMouse())
        painter.fillRect(rect(), QColor(MaterialColors::blue50));

    const QRectF box(padding, (height() - iconBox) / 2.0, iconBox, iconBox);
    paintIcon(painter, box);

    painter.setPen(palette().color(QPalette::WindowText));
    const QRect textRect(padding + iconBox + iconToText, 0,
                         width() - (padding + iconBox + iconToText + padding), height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

void RadioRow::paintIcon(QPainter &painter, const QRectF &box) const {
    const QColor blue(MaterialColors::primary);
    const QPointF centre = box.center();
    painter.setPen(QPen(blue, ringWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, ringRadius, ringRadius);
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(blue);
        painter.drawEllipse(centre, dotRadius, dotRadius);
    }
}
