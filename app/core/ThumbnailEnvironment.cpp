#include "app/core/ThumbnailEnvironment.h"

#include "platform/dispatch/Queue.h"
#include "platform/graphics/DisplayImage.h"
#include "platform/graphics/DisplayService.h"
#include "platform/graphics/WindowService.h"
#include "source/session/RG.h"

ThumbnailEnvironment::~ThumbnailEnvironment() = default;

uint64_t ThumbnailEnvironment::nowMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void ThumbnailEnvironment::afterOnMain(std::chrono::milliseconds delay, Block block) {
    if (delay.count() <= 0) {
        platform::dispatch::Queue::main().async(std::move(block));
    } else {
        platform::dispatch::Queue::main().after(delay, std::move(block));
    }
}

void ThumbnailEnvironment::inBackground(Block block) {
    static const platform::dispatch::Queue queue = platform::dispatch::Queue::serial("serialquene");
    queue.async(std::move(block));
}

std::shared_ptr<platform::codec::PixelBuffer> ThumbnailEnvironment::mainDisplayImage() {
    const uint32_t display = platform::DisplayService::mainDisplayId();
    return display != 0 ? platform::DisplayImage::capture(display) : nullptr;
}

std::shared_ptr<platform::codec::PixelBuffer> ThumbnailEnvironment::windowImage(uint32_t number) {
    const std::unique_ptr<platform::WindowImage> image = platform::WindowService::image(number);
    return image ? image->toPixelBuffer() : nullptr;
}

bool ThumbnailEnvironment::isWindowOnScreen(uint32_t number) {
    const std::optional<platform::WindowDescription> window = platform::WindowService::window(number);
    return window && window->onScreen;
}

int ThumbnailEnvironment::sendImage(PLX::RG& rg, PLX::Client* client, int32_t width, int32_t height,
                                    const uint8_t* data, uint32_t size) {
    return rg.sendImage(client, PLX::RG::kThumbnailImageType, width, height, data, size);
}
