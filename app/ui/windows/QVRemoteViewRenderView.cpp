#include "app/ui/windows/QVRemoteViewRenderView.h"

#include "app/core/Nimbra.h"
#include "app/ui/kit/HandOver.h"
#include "app/ui/kit/PlainLabel.h"
#include "app/ui/main/DispatchHelpers.h"

#include <QPainter>

#include <ctime>

// Passes the core's pictures to the view while it exists; the core may keep it longer than the window lives.
class QVRemoteViewRenderView::Listener : public media::VideoDecodedDataListener {
public:
    explicit Listener(QVRemoteViewRenderView* view) : mView(view) {}

    void onVideoDecodedData(const std::shared_ptr<const media::VideoSampleBuffer>& sampleBuffer) override {
        if (mView) {
            mView->onVideoDecodedData(sampleBuffer);
        }
    }

private:
    QPointer<QVRemoteViewRenderView> mView;
};

namespace {

// One display layer as an earlier renderer sees it.
class RenderLayer : public media::VideoRenderLayer {
public:
    explicit RenderLayer(std::shared_ptr<RemoteViewDisplayLayer> layer) : mLayer(std::move(layer)) {}

    void enqueue(const std::shared_ptr<const media::VideoSampleBuffer>& sample) override { mLayer->enqueue(sample); }
    void flush() override { mLayer->flush(); }
    bool failed() const override { return false; }
    std::shared_ptr<platform::codec::PixelBuffer> renderInContext(int32_t width, int32_t height) override {
        if (mLayer->image().isNull()) {
            return nullptr;
        }
        std::shared_ptr<platform::codec::PixelBuffer> picture =
            platform::codec::PixelBuffer::create(platform::codec::PixelFormat::BGRA32, width, height);
        if (!picture) {
            return nullptr;
        }
        QImage target(picture->baseAddress(0), width, height, static_cast<qsizetype>(picture->bytesPerRow(0)),
                      QImage::Format_RGB32);
        {
            QPainter painter(&target);
            mLayer->paint(painter, QRect(0, 0, width, height));
        }
        kit::toolkitWrote(picture->baseAddress(0), picture->bytesPerRow(0) * static_cast<size_t>(height));
        return picture;
    }

private:
    std::shared_ptr<RemoteViewDisplayLayer> mLayer;
};

} // namespace

// The view as an earlier renderer's host, while the view exists.
class QVRemoteViewRenderView::Host : public media::VideoRenderHost {
public:
    explicit Host(QVRemoteViewRenderView* view) : mView(view) {}

    std::shared_ptr<media::VideoRenderLayer> makeDisplayLayer() override {
        if (!mView) {
            return nullptr;
        }
        mView->resetDisplayLayer();
        mView->mDisplayLayer->setBackgroundColor(Qt::blue);
        mView->show();
        return std::make_shared<RenderLayer>(mView->mDisplayLayer);
    }
    void removeDisplayLayer() override {
        if (mView && mView->mDisplayLayer) {
            mView->mDisplayLayer->flush();
            mView->update();
        }
    }

private:
    QPointer<QVRemoteViewRenderView> mView;
};

QVRemoteViewRenderView::QVRemoteViewRenderView(QWidget* parent)
    : QVView(parent), mFpsLabel(new kit::PlainLabel(this)), mClock([] { return int64_t{std::time(nullptr)}; }) {
    mFpsLabel->setGeometry(8, 8, 120, 18);
    mFpsLabel->setStyleSheet("color: rgb(255, 255, 0);");
    mFpsLabel->hide();
}

QVRemoteViewRenderView::~QVRemoteViewRenderView() {
    if (mDisplayLayer) {
        mDisplayLayer->flush();
    }
}

void QVRemoteViewRenderView::setupLayer() {
    if (initialied()) {
        return;
    }
    QVView::setupLayer();
    mShowFpsFlag = Nimbra::SharedInstance().debugMode();
    mFpsLabel->setText(QString());
    mFpsLabel->setVisible(mShowFpsFlag);
    setBackgroundColor(Qt::black);
    kit::Layer black = layer();
    black.backgroundColor = Qt::black;
    setLayer(black);
    resetDisplayLayer();
}

void QVRemoteViewRenderView::setShowFpsFlag(bool show) {
    mShowFpsFlag = show;
    mFpsLabel->setVisible(show);
}

std::shared_ptr<media::VideoDecodedDataListener> QVRemoteViewRenderView::dataListener() {
    if (!mListener) {
        mListener = std::make_shared<Listener>(this);
    }
    return mListener;
}

std::shared_ptr<media::VideoRenderHost> QVRemoteViewRenderView::renderHost() {
    if (!mHost) {
        mHost = std::make_shared<Host>(this);
    }
    return mHost;
}

void QVRemoteViewRenderView::resetDisplayLayer() {
    QPointer<QVRemoteViewRenderView> self(this);
    auto layer = std::make_shared<RemoteViewDisplayLayer>([self] {
        dispatchMainAsync([self] {
            if (self) {
                self->update();
            }
        });
    });
    layer->setBounds(size());
    layer->setBackgroundColor(backgroundColor());
    if (mDisplayLayer) {
        mDisplayLayer->flush();
    }
    mDisplayLayer = std::move(layer);
    update();
}

void QVRemoteViewRenderView::layoutDisplayLayer() {
    if (mDisplayLayer) {
        mDisplayLayer->setBounds(size());
        update();
    }
}

void QVRemoteViewRenderView::onVideoDecodedData(const std::shared_ptr<const media::VideoSampleBuffer>& sampleBuffer) {
    if (isHidden()) {
        show();
    }
    const int64_t now = mClock();
    if (mFrameCount == 0) {
        mFrameBeginTime = now;
        mFrameCount = 1;
        mFrameRate = 0;
    } else {
        ++mFrameCount;
        const int64_t elapsed = now - mFrameBeginTime;
        if (elapsed <= 0) {
            mFrameRate = 0;
        } else {
            mFrameRate = static_cast<double>(mFrameCount) / static_cast<double>(elapsed);
            if (elapsed > kFrameCountPeriodSeconds) {
                mFrameCount = 1;
                mFrameBeginTime = now;
            }
        }
    }
    if (mDisplayLayer) {
        mDisplayLayer->enqueue(sampleBuffer);
    }
    if (mShowFpsFlag) {
        QPointer<QVRemoteViewRenderView> self(this);
        dispatchMainAsync([self] {
            if (self) {
                self->showFrameRate();
            }
        });
    }
}

void QVRemoteViewRenderView::showFrameRate() {
    mFpsLabel->setText(QString::asprintf("%0.1f FPS", mFrameRate));
}

void QVRemoteViewRenderView::paintEvent(QPaintEvent* event) {
    QVView::paintEvent(event);
    if (mDisplayLayer) {
        QPainter painter(this);
        mDisplayLayer->paint(painter, rect());
    }
}

void QVRemoteViewRenderView::resizeEvent(QResizeEvent* event) {
    QVView::resizeEvent(event);
    // The layer keeps its bounds until the content view lays it out; painting fits what it has meanwhile.
    update();
}
