#pragma once

#include <QFrame>
#include <QList>
#include <QStringList>

class LogEntry;
class QScrollArea;
class QScrollBar;
class QVBoxLayout;

// The grey log area: a vertically scrollable column of entries, oldest on top. It scrolls only
// when the user scrolls it; new entries are added below whatever is in view.
class LogPanel : public QFrame {
    Q_OBJECT

public:
    explicit LogPanel(QWidget *parent = nullptr);

    // Shows exactly these entries, reusing the rows already made.
    void setLines(const QStringList &lines);

    int entryCount() const { return int(m_entries.size()); }
    LogEntry *entry(int index) const { return m_entries.at(index); }
    QScrollArea *scrollArea() const { return m_scrollArea; }
    QScrollBar *verticalScrollBar() const;

private:
    QScrollArea *m_scrollArea;
    QVBoxLayout *m_column;
    QList<LogEntry *> m_entries;
};
