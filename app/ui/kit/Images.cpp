#include "app/ui/kit/Images.h"

#include "app/ui/kit/Resources.h"

#include <QFile>

namespace kit {

QPixmap namedImage(const QString& name) {
    initResources();
    const QString path = QStringLiteral(":/images/") + name + QStringLiteral(".png");
    // Checked first so that a missing name is not reported by the image loader as a broken file.
    if (name.isEmpty() || !QFile::exists(path)) {
        return {};
    }
    return QPixmap(path);
}

ButtonImages namedButtonImages(const QString& name) {
    return {namedImage(name), namedImage(name + QStringLiteral("Pressed")),
            namedImage(name + QStringLiteral("Disabled"))};
}

} // namespace kit
