#include "ui/title_bar.h"

#include "ui/material_colors.h"

#include <QGraphicsDropShadowEffect>

namespace {
// Material app-bar metrics: 56 high, the title 16 in from the left in a 20 px medium face.
constexpr int barHeight = 56;
constexpr int titleIndent = 16;
constexpr int titlePixelSize = 20;
} // namespace

TitleBar::TitleBar(QWidget *parent) : QLabel(parent) {
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(MaterialColors::primary));
    colours.setColor(QPalette::WindowText, QColor(MaterialColors::onPrimary));
    setPalette(colours);
    setAutoFillBackground(true);

    QFont titleFont = font();
    titleFont.setPixelSize(titlePixelSize);
    titleFont.setWeight(QFont::Medium);
    setFont(titleFont);

    setFixedHeight(barHeight);
    setContentsMargins(titleIndent, 0, titleIndent, 0);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    // The bar floats over the page as a Material app bar does.
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 70));
    setGraphicsEffect(shadow);
}
