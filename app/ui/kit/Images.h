#pragma once

#include <QPixmap>
#include <QString>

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

} // namespace kit
