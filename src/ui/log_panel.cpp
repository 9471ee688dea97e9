#include "ui/log_panel.h"

#include "ui/log_entry.h"
#include "ui/material_colors.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
constexpr int inset = 15;

// A slim bar without arrows, as on a touch-era list, that leaves the grey area in view.
QString scrollBarStyle() {
    return QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0px; }"
        "QScrollBar::handle:vertical { background: rgba(0, 0, 0, 80); border-radius: 4px;"
        " min-height: 32px; }"
        "QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed {"
        " background: rgba(0, 0, 0, 130); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }");
}
} // namespace

LogPanel::LogPanel(QWidget *parent)
    : QFrame(parent), m_scrollArea(new QScrollArea(this)), m_column(new QVBoxLayout) {
    QPalette grey = palette();
    grey.setColor(QPalette::Window, QColor(MaterialColors::grey));
    grey.setColor(QPalette::Base, QColor(MaterialColors::grey));
    setPalette(grey);
    setAutoFillBackground(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("logColumn"));
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // The stretch keeps the entries at the top while they are fewer than the panel holds.
    m_column->addStretch(1);
    content->setLayout(m_column);

    m_scrollArea->setObjectName(QStringLiteral("logScrollArea"));
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->verticalScrollBar()->setStyleSheet(scrollBarStyle());
    m_scrollArea->setWidget(content);

    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(inset, inset, inset, inset);
    box->addWidget(m_scrollArea);
}

QScrollBar *LogPanel::verticalScrollBar() const {
    return m_scrollArea->verticalScrollBar();
}

// An entry whose text is unchanged is left alone, so a redraw lays out and paints only what is new.
void LogPanel::setLines(const QStringList &lines) {
    const int shown = qMin(int(lines.size()), entryCount());
    for (int i = 0; i < shown; ++i)
        m_entries.at(i)->setText(lines.at(i));
    while (entryCount() > lines.size())
        delete m_entries.takeLast();
    for (int i = entryCount(); i < lines.size(); ++i) {
        auto *entry = new LogEntry(lines.at(i));
        entry->setObjectName(QStringLiteral("logEntry"));
        m_column->insertWidget(i, entry);
        m_entries.append(entry);
    }
}
