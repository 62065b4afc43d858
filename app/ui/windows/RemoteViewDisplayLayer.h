#pragma once

#include "app/media/VideoDecodedDataListener.h"
#include "platform/dispatch/Queue.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QPainter;

// The picture layer of the remote-view picture view: it takes decoded pictures, fits each whole into its bounds
// (keeping the proportions, bars where they differ) and keeps the one fitted image that the view paints.
//
// Fitting runs on a serial queue of its own, never on the GUI thread. The layer holds one waiting picture at most: a
// picture that arrives while another waits replaces it, so pictures never pile up however slowly the view paints.
// When a fitted image is ready, `updated` is called on the fitting queue (the view queues its repaint from there).
// flush() drops the shown image and the waiting picture; a fitting under way when it is flushed is thrown away.
class RemoteViewDisplayLayer {
public:
    using Updated = std::function<void()>;

    explicit RemoteViewDisplayLayer(Updated updated);
    ~RemoteViewDisplayLayer();
    RemoteViewDisplayLayer(const RemoteViewDisplayLayer&) = delete;
    RemoteViewDisplayLayer& operator=(const RemoteViewDisplayLayer&) = delete;

    // The layer's size; pictures fitted from now on fit it.
    void setBounds(const QSize& bounds);
    QSize bounds() const;
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const;

    // Takes one decoded picture to show; GUI thread or any other.
    void enqueue(const std::shared_ptr<const media::VideoSampleBuffer>& sample);
    void flush();

    // Draws the background and the fitted image centred in `target`.
    void paint(QPainter& painter, const QRect& target) const;

    // The image shown now (null before the first picture and after a flush).
    QImage image() const;
    // Pictures taken, and pictures fitted and shown.
    uint64_t enqueuedCount() const;
    uint64_t shownCount() const;

    // The size a picture of `picture` takes when fitted whole into `bounds`, keeping its proportions.
    static QSize fittedSize(const QSize& picture, const QSize& bounds);

private:
    struct Shared;
    static void fit(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> mShared;
};
