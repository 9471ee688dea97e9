#pragma once

#include <QLabel>

// The app bar at the top of the page: the title in white on the primary blue, nothing else.
class TitleBar : public QLabel {
    Q_OBJECT

public:
    explicit TitleBar(QWidget *parent = nullptr);
};
