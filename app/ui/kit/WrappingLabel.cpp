#include "app/ui/kit/WrappingLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace kit {

WrappingLabel::WrappingLabel(QWidget* parent) : QWidget(parent) {}

void WrappingLabel::setText(const QString& text) {
    mText = text;
    updateGeometry();
    update();
}

void WrappingLabel::setMaximumNumberOfLines(int lines) {
    mMaximumLines = std::max(0, lines);
    updateGeometry();
    update();
}

void WrappingLabel::setPreferredMaxLayoutWidth(double width) {
    mPreferredWidth = std::max(0.0, width);
    updateGeometry();
    update();
}

void WrappingLabel::setTextColor(const QColor& color) {
    mTextColor = color;
    update();
}

double WrappingLabel::layoutWidth() const {
    return mPreferredWidth > 0 ? mPreferredWidth : width();
}

QStringList WrappingLabel::visibleLines() const {
    QStringList lines;
    if (mText.isEmpty()) {
        return lines;
    }
    // Line breaks in the text end lines; QTextLayout only knows the Unicode line separator.
    QString text = mText;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font());
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const double width = layoutWidth();
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (mMaximumLines > 0 && lines.size() == mMaximumLines - 1) {
            // The last line allowed: it holds the rest of the text, cut to the width when it does not fit.
            const QString rest = text.mid(line.textStart()).replace(QChar::LineSeparator, QLatin1Char(' '));
            const QFontMetricsF metrics(font());
            lines << (metrics.horizontalAdvance(rest) <= width ? rest
                                                               : metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator).trimmed();
    }
    layout.endLayout();
    return lines;
}

int WrappingLabel::intrinsicHeight() const {
    const qsizetype count = visibleLines().size();
    return count == 0 ? 0 : static_cast<int>(std::ceil(count * QFontMetricsF(font()).lineSpacing()));
}

void WrappingLabel::sizeToFit() {
    resize(static_cast<int>(std::ceil(layoutWidth())), intrinsicHeight());
}

QSize WrappingLabel::sizeHint() const {
    return QSize(static_cast<int>(std::ceil(layoutWidth())), intrinsicHeight());
}

void WrappingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(mTextColor);
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    double baseline = metrics.ascent();
    for (const QString& line : visibleLines()) {
        painter.drawText(QPointF(0, baseline), line);
        baseline += metrics.lineSpacing();
    }
}

void WrappingLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

} // namespace kit
