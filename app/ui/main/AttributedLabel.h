#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <vector>

// A one-line label whose text is drawn in one colour with optional runs in other colours, cut with an ellipsis at
// its end when it is too long. The text is always drawn as it stands (never read as markup), so it may hold texts
// from outside such as a receiver's name.
class AttributedLabel : public QWidget {
    Q_OBJECT
public:
    // Characters [start, start + length) drawn in the colour.
    struct Run {
        int start = 0;
        int length = 0;
        QColor color;
    };

    explicit AttributedLabel(QWidget* parent = nullptr);

    QString text() const { return mText; }
    // A new text drops the runs.
    void setText(const QString& text);
    QColor textColor() const { return mTextColor; }
    // The colour of the whole text; drops the runs.
    void setTextColor(const QColor& color);
    // The colour of the whole text with the runs over it.
    void setAttributedColors(const QColor& color, std::vector<Run> runs);
    const std::vector<Run>& runs() const { return mRuns; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString mText;
    QColor mTextColor = Qt::black;
    std::vector<Run> mRuns;
};
