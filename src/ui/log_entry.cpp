/*
 * Draws wrapped text and tells the parent's layout how high it must be. Measuring, counting rows
 * and painting each lay the text out afresh through layOut(), so at the same width they agree on
 * where rows break. A change of text or font calls updateGeometry(), which makes the parent's
 * layout ask for the size again.
 */
#include "ui/log_entry.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

LogEntry::LogEntry(const QString &text, QWidget *parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Wide enough for a few characters; wider text wraps instead of widening the log.
    setMinimumWidth(fontMetrics().averageCharWidth() * 4);
    m_text = text;
    setAccessibleName(text);
}

void LogEntry::setText(const QString &text) {
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

qreal LogEntry::layOut(QTextLayout &layout, int width) const {
    // QTextLayout keeps "\n" on one row; the Unicode line separator is its forced break.
    QString shown = m_text;
    shown.replace(u'\n', QChar::LineSeparator);
    layout.setText(shown);
    layout.setFont(font());
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);

    const qreal leading = fontMetrics().leading();
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A width of 0 or less counts as 1, so a widget without a size can still be measured.
        line.setLineWidth(qMax(1, width));
        // Leading goes only between rows: three rows of 16 with a leading of 2 take 52.
        if (y > 0)
            y += leading;
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    // An empty entry is still one empty row.
    return qMax<qreal>(y, fontMetrics().height());
}

int LogEntry::heightForWidth(int width) const {
    QTextLayout layout;
    // Rounded up, so a height of 31.2 gets 32 and the last row is not clipped.
    return int(std::ceil(layOut(layout, width)));
}

int LogEntry::rowCount() const {
    QTextLayout layout;
    layOut(layout, width());
    return qMax(1, layout.lineCount());
}

QSize LogEntry::sizeHint() const {
    QTextLayout layout;
    // Twenty times the minimum of 4 average characters, so the preferred width is 80.
    const int width = minimumWidth() * 20;
    return {width, int(std::ceil(layOut(layout, width)))};
}

QSize LogEntry::minimumSizeHint() const {
    return {minimumWidth(), fontMetrics().height()};
}

void LogEntry::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    QTextLayout layout;
    layOut(layout, width());
    layout.draw(&painter, QPointF(0, 0));
}

void LogEntry::changeEvent(QEvent *event) {
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
