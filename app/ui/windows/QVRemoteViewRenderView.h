#pragma once

#include "app/media/VideoDecodedDataListener.h"
#include "app/media/VideoRenderHost.h"
#include "app/ui/main/QVView.h"
#include "app/ui/windows/RemoteViewDisplayLayer.h"

#include <QLabel>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>

// The remote-view window's picture view: it shows the receiver's decoded pictures through its display layer and
// counts the frames it is given to tell the frame rate, which it shows in its label in diagnostic mode only.
//
// Pictures come on the main queue (onVideoDecodedData); the first one after the view was hidden shows it again.
// The window hands dataListener() to the core as the stream's picture listener.
class QVRemoteViewRenderView : public QVView {
    Q_OBJECT
public:
    // The count restarts with the first frame after this many seconds of counting.
    static constexpr int64_t kFrameCountPeriodSeconds = 60;

    explicit QVRemoteViewRenderView(QWidget* parent = nullptr);
    ~QVRemoteViewRenderView() override;

    void setupLayer() override;

    // One decoded picture; main thread.
    void onVideoDecodedData(const std::shared_ptr<const media::VideoSampleBuffer>& sampleBuffer);
    // The listener that passes the core's pictures to this view for as long as the view exists.
    std::shared_ptr<media::VideoDecodedDataListener> dataListener();
    // The view as the earlier renderers' host: each display layer it makes replaces the view's own, on a blue
    // background.
    std::shared_ptr<media::VideoRenderHost> renderHost();

    // Drops the display layer (its image flushed) and makes a new one of the view's size.
    void resetDisplayLayer();
    // Gives the display layer the view's bounds.
    void layoutDisplayLayer();
    void viewWillStartLiveResize() {}
    void viewDidEndLiveResize() {}

    QLabel* fpsLabel() const { return mFpsLabel; }
    RemoteViewDisplayLayer* displayLayer() const { return mDisplayLayer.get(); }
    bool showFpsFlag() const { return mShowFpsFlag; }
    void setShowFpsFlag(bool show);
    uint64_t frameCount() const { return mFrameCount; }
    int64_t frameBeginTime() const { return mFrameBeginTime; }
    double frameRate() const { return mFrameRate; }

    // The calendar clock in whole seconds that the frame count reads (time(nullptr) unless replaced).
    void setClock(std::function<int64_t()> clock) { mClock = std::move(clock); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Listener;
    class Host;

    void showFrameRate();

    QLabel* mFpsLabel;
    std::shared_ptr<RemoteViewDisplayLayer> mDisplayLayer;
    bool mShowFpsFlag = false;
    uint64_t mFrameCount = 0;
    int64_t mFrameBeginTime = 0;
    double mFrameRate = 0;
    std::function<int64_t()> mClock;
    std::shared_ptr<Listener> mListener;
    std::shared_ptr<Host> mHost;
};
