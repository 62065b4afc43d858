#pragma once

#include "app/ui/windows/MacGraphicsImageRendererFormat.h"
#include "platform/graphics/Geometry.h"

#include <QImage>

#include <memory>
#include <optional>

class QPainter;

// What the off-screen renderer's drawing steps receive: operations on the graphics context that is current on this
// thread for the drawing pass (y grows upward from the picture's bottom edge; fill and stroke start black, the line
// one point wide). Each operation fails, with a diagnostic on the warning channel, when no context is current.
class MacGraphicsImageRendererContext {
public:
    // How a fill or stroke combines with what is drawn already.
    enum class BlendMode {
        Normal,
        Multiply,
        Screen,
        Overlay,
        Darken,
        Lighten,
        ColorDodge,
        ColorBurn,
        SoftLight,
        HardLight,
        Difference,
        Exclusion,
        Clear,
        Copy,
    };

    MacGraphicsImageRendererContext();

    std::shared_ptr<MacGraphicsImageRendererFormat> format;

    // The current context's painter; null (with the diagnostic) when none is current.
    QPainter* cgContext() const;
    // Each answers false (with the diagnostic) when no context is current.
    bool clipToRect(const platform::Rect& rect) const;
    bool fillRect(const platform::Rect& rect) const;
    // The blend mode of the context is the same after the call as before it.
    bool fillRectWithBlendMode(const platform::Rect& rect, BlendMode mode) const;
    bool strokeRect(const platform::Rect& rect) const;
    bool strokeRectWithBlendMode(const platform::Rect& rect, BlendMode mode) const;
    // A copy of the current bitmap's contents, of the size of the format's bounds; none when no context is current
    // or the current one draws into no bitmap.
    std::optional<QImage> currentImage() const;

    // Makes a painter the thread's current graphics context for one drawing pass, and the previous one current again
    // when it ends. `bitmap` is the image the painter draws into, or null when it draws into no bitmap.
    class Pass {
    public:
        Pass(QPainter& painter, const QImage* bitmap);
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

    private:
        QPainter* mPreviousPainter;
        const QImage* mPreviousBitmap;
    };
};
