#pragma once

#include <QSize>
#include <QTimer>
#include <QWidget>

// The remote-view window: a resizable top-level window that asks its delegate before it closes and tells it of
// every change of size.
//
// The window system resizes an X11 window before any program hears of it, so the delegate's size rule is applied
// when a live resize ends: the first resize the window system makes starts one, and one ends once no further resize
// has come for kLiveResizeSettleMs; the window then takes the size the rule answers for the size it was dragged to.
class QVRemoteViewWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLiveResizeSettleMs = 300;

    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual bool windowShouldClose() = 0;
        // The size the window takes for a proposed size.
        virtual QSize windowWillResize(const QSize& proposed) = 0;
        virtual void windowDidResize() = 0;
        virtual void windowWillStartLiveResize() = 0;
        virtual void windowDidEndLiveResize() = 0;
    };

    explicit QVRemoteViewWindow(QWidget* parent = nullptr);

    Delegate* delegate() const { return mDelegate; }
    void setDelegate(Delegate* delegate) { mDelegate = delegate; }
    bool inLiveResize() const { return mInLiveResize; }

    // Ends a live resize now, as the settle time would.
    void endLiveResize();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Delegate* mDelegate = nullptr;
    bool mInLiveResize = false;
    QTimer mSettle;
};
