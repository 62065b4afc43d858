#pragma once

#include "app/ui/windows/QVContentSharingClipView.h"
#include "app/ui/windows/QVContentSharingVerticalScroller.h"

#include <QPointer>
#include <QScrollArea>
#include <QTimer>

// The scroll view of the content-sharing window's list of application windows. It has no horizontal scroller; its
// vertical scroller (a QVContentSharingVerticalScroller over the right edge of the list) shows only while the list
// is being scrolled: every scroll shows it and (re)starts a one-shot timer of kAutoHideMs, whose firing hides it
// again. GUI thread only.
class QVContentSharingScrollView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kAutoHideMs = 1000;

    explicit QVContentSharingScrollView(QWidget* parent = nullptr);

    // The list's view (the scroll area's widget); null before the window has given it one.
    QWidget* documentView() const { return widget(); }
    QVContentSharingClipView* clipView() const { return mClipView; }
    QVContentSharingVerticalScroller* verticalScroller() const { return mScroller; }
    // The pending hide of the scroller; null while none is pending.
    QTimer* autoHideTimer() const { return mAutoHideTimer; }
    // Shows the top of the list.
    void scrollToTop();
    bool initialied() const { return mInitialied; }

public slots:
    // The visible part of the list moved: shows the scroller for a while.
    void boundsDidChange();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupScrollers();
    void showScrollerBriefly();
    void placeScroller();

    QPointer<QVContentSharingClipView> mClipView;
    QPointer<QVContentSharingVerticalScroller> mScroller;
    QPointer<QTimer> mAutoHideTimer;
    bool mInitialied = false;
};
