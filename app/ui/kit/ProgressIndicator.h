#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace kit {

// A spinning progress indicator for work of unknown length: a ring of spokes whose brightest spoke turns while
// animating; nothing is drawn while stopped.
class ProgressIndicator : public QWidget {
    Q_OBJECT
public:
    explicit ProgressIndicator(QWidget* parent = nullptr);

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return mTimer.isActive(); }

    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer mTimer;
    int mStep = 0;
    QColor mColor = Qt::white;
};

} // namespace kit
