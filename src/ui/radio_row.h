#pragma once

#include <QAbstractButton>

// A selectable row: a radio icon in the primary blue followed by a text, clickable over its
// whole width. It never changes its checked state by itself: a click only emits clicked(), and
// the screen sets the checked state from the page state when it redraws.
class RadioRow : public QAbstractButton {
    Q_OBJECT

public:
    explicit RadioRow(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void nextCheckState() override;
    void paintEvent(QPaintEvent *event) override;

private:
    void paintIcon(QPainter &painter, const QRectF &box) const;
};
