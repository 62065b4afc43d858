#pragma once

#include "platform/codec/PixelBuffer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace PLX {
class Client;
class RG;
} // namespace PLX

// What the thumbnail sender needs around it: a clock and the main queue's delayed work, a queue for capture and
// send, pictures of the screen and of windows, and the media channel. Each answer here is the real one; tests
// derive to put a manual clock or a slow link in its place.
class ThumbnailEnvironment {
public:
    using Block = std::function<void()>;

    virtual ~ThumbnailEnvironment();

    // Milliseconds on a monotonic clock.
    virtual uint64_t nowMs();
    // Runs the block on the main queue once the delay has passed; blocks due together run in the order given.
    virtual void afterOnMain(std::chrono::milliseconds delay, Block block);
    // Runs the block off the main queue, one after the other in the order given.
    virtual void inBackground(Block block);

    // An opaque 'BGRA' picture of the main display; null without one.
    virtual std::shared_ptr<platform::codec::PixelBuffer> mainDisplayImage();
    // A picture of the window alone, frame excluded; null when it is gone or not on screen.
    virtual std::shared_ptr<platform::codec::PixelBuffer> windowImage(uint32_t number);
    // Whether the window list holds the window exactly once and it is on screen.
    virtual bool isWindowOnScreen(uint32_t number);

    // Sends the PNG bytes on the client's media channel; the registry checks that the client is still registered
    // and keeps it from being deleted during the send. Waits for the outcome.
    virtual int sendImage(PLX::RG& rg, PLX::Client* client, int32_t width, int32_t height, const uint8_t* data,
                          uint32_t size);
};
