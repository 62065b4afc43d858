#include "app/ui/main/AttributedLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

AttributedLabel::AttributedLabel(QWidget* parent) : QWidget(parent) {}

void AttributedLabel::setText(const QString& text) {
    mText = text;
    mRuns.clear();
    update();
}

void AttributedLabel::setTextColor(const QColor& color) {
    mTextColor = color;
    mRuns.clear();
    update();
}

void AttributedLabel::setAttributedColors(const QColor& color, std::vector<Run> runs) {
    const auto same = [](const Run& a, const Run& b) {
        return a.start == b.start && a.length == b.length && a.color == b.color;
    };
    // Unchanged colours ask for no drawing, so an owner may restyle the label while it draws.
    if (color == mTextColor && std::equal(runs.begin(), runs.end(), mRuns.begin(), mRuns.end(), same)) {
        return;
    }
    mTextColor = color;
    mRuns = std::move(runs);
    update();
}

void AttributedLabel::paintEvent(QPaintEvent*) {
    const QFontMetrics metrics(font());
    const QString shown = metrics.elidedText(mText, Qt::ElideRight, width());
    // The ellipsis takes the place of the cut characters; runs keep their places in the part still shown.
    const int kept = shown == mText ? static_cast<int>(mText.size()) : std::max<int>(0, shown.size() - 1);
    QTextLayout layout(shown, font());
    QList<QTextLayout::FormatRange> formats;
    QTextLayout::FormatRange whole;
    whole.start = 0;
    whole.length = static_cast<int>(shown.size());
    whole.format.setForeground(mTextColor);
    formats.append(whole);
    for (const Run& run : mRuns) {
        const int start = std::clamp(run.start, 0, kept);
        const int end = std::clamp(run.start + run.length, start, kept);
        if (end > start) {
            QTextLayout::FormatRange range;
            range.start = start;
            range.length = end - start;
            range.format.setForeground(run.color);
            formats.append(range);
        }
    }
    layout.setFormats(formats);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    QPainter painter(this);
    const double y = (height() - line.height()) / 2.0;
    layout.draw(&painter, QPointF(0, y));
}
