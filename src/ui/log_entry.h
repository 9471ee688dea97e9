#pragma once

#include <QTextLayout>
#include <QWidget>

// One entry of the log: plain text, left-aligned, wrapped to the width it is given. Unlike a
// label it also breaks words that are wider than the panel (long paths and URLs), and a line
// break inside the entry starts a new row of the same entry. The text cannot be selected.
class LogEntry : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)

public:
    explicit LogEntry(const QString &text, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);

    // How many rows the entry takes at its present width.
    int rowCount() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Lays the text out at the given width and returns the height it takes.
    qreal layOut(QTextLayout &layout, int width) const;

    QString m_text;
};
