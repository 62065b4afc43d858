#pragma once

#include "app/ui/windows/MacGraphicsDrawnImage.h"
#include "app/ui/windows/MacGraphicsImageRendererFormat.h"
#include "platform/graphics/Geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Draws a picture off screen from a caller's drawing steps: as an image that runs the steps whenever it is drawn,
// or at once as PNG or JPEG bytes. Every renderer writes its rectangle into its format's bounds when it is made.
// A failed operation answers nothing and writes its diagnostic on the warning channel.
class MacGraphicsImageRenderer {
public:
    using DrawingActions = MacGraphicsDrawnImage::DrawingActions;

    // Bounds (0, 0, width, height) and a new default format.
    explicit MacGraphicsImageRenderer(const platform::Size& size);
    MacGraphicsImageRenderer(const platform::Size& size, std::shared_ptr<MacGraphicsImageRendererFormat> format);
    MacGraphicsImageRenderer(const platform::Rect& bounds, std::shared_ptr<MacGraphicsImageRendererFormat> format);

    bool allowsImageOutput() const { return mAllowsImageOutput; }
    const std::shared_ptr<MacGraphicsImageRendererFormat>& format() const { return mFormat; }
    const platform::Rect& bounds() const { return mBounds; }

    MacGraphicsDrawnImage renderImage(DrawingActions actions) const;
    std::optional<std::vector<uint8_t>> renderPNGData(DrawingActions actions) const;
    // quality: 0.0 (smallest) to 1.0 (best).
    std::optional<std::vector<uint8_t>> renderJPEGData(double quality, DrawingActions actions) const;

private:
    std::optional<std::vector<uint8_t>> encode(const char* kind, int quality, DrawingActions actions,
                                               const char* noBitmap) const;

    bool mAllowsImageOutput = true;
    std::shared_ptr<MacGraphicsImageRendererFormat> mFormat;
    platform::Rect mBounds;
};
