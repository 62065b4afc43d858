#pragma once

#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace kit {

// The application's named images, from the resources (":/images/<name>.png"). A name without an image gives a null
// pixmap, which views treat as "no image".
QPixmap namedImage(const QString& name);

// A button's three looks by the naming rule of the images: "<name>", "<name>Pressed" and "<name>Disabled"; a form the
// resources lack is null.
struct ButtonImages {
    QPixmap normal;
    QPixmap pressed;
    QPixmap disabled;
};
ButtonImages namedButtonImages(const QString& name);

// Draws the image centred in the bounds at its own size, scaled down (keeping its proportions) when it is larger.
void drawImageCentred(QPainter& painter, const QRectF& bounds, const QPixmap& image);

// The program's own icon, drawn from the resources' ":/icons/nimbra.svg" at the sizes desktops show (16 to 256
// pixels), for every window; an empty icon if the drawing cannot be read.
QIcon applicationIcon();

} // namespace kit
