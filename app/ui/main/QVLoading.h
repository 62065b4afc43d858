#pragma once

#include "app/ui/kit/Overlay.h"
#include "app/ui/kit/ProgressIndicator.h"

#include <QRect>

// The loading overlay: a translucent dark box with a spinning progress indicator, laid over a window's content
// while a long operation runs. While shown it holds the keyboard and swallows the mouse (kit::Overlay); its owner
// starts and stops the indicator.
//
// Made with a frame it is set up at once; made bare (as a window layout does), on awakeFromNib. The set-up gives the
// box its fill and puts the indicator, 50 points square, 25 points in from the edges of a 100-point square that
// stays in the middle of the box: the box covers the whole window, so the spinner sits in the window's centre.
class QVLoading : public kit::Overlay {
    Q_OBJECT
public:
    explicit QVLoading(QWidget* parent = nullptr);
    QVLoading(const QRect& frame, QWidget* parent);

    void awakeFromNib();

    kit::ProgressIndicator* progressIndicator() const { return mProgressIndicator; }
    bool initialied() const { return mInitialied; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setUp();
    void placeIndicator();

    QWidget* mContent;
    kit::ProgressIndicator* mProgressIndicator;
    bool mInitialied = false;
};
