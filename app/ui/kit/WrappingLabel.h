#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace kit {

// A read-only, left-aligned label that wraps plain text at word boundaries to a preferred width and shows at most a
// set number of lines; text beyond the last line is cut with an ellipsis at its end. The text is always drawn as
// it stands (never as markup), so it may hold texts from outside.
class WrappingLabel : public QWidget {
    Q_OBJECT
public:
    explicit WrappingLabel(QWidget* parent = nullptr);

    QString text() const { return mText; }
    void setText(const QString& text);
    // 0 means no limit.
    void setMaximumNumberOfLines(int lines);
    void setPreferredMaxLayoutWidth(double width);
    void setTextColor(const QColor& color);

    // The lines as shown, the last one cut when the text goes on.
    QStringList visibleLines() const;
    // The height those lines need at the preferred width.
    int intrinsicHeight() const;
    // Resizes to the preferred width and the intrinsic height.
    void sizeToFit();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    double layoutWidth() const;

    QString mText;
    int mMaximumLines = 0;
    double mPreferredWidth = 0;
    QColor mTextColor = Qt::black;
};

} // namespace kit
