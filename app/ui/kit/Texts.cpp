#include "app/ui/kit/Texts.h"

#include "app/ui/kit/Resources.h"
#include "platform/foundation/LocalizedText.h"

#include <QFile>

namespace kit {

void installWindowTexts() {
    initResources();
    QFile file(QStringLiteral(":/texts/Localizable.strings"));
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QByteArray bytes = file.readAll();
    platform::LocalizedText::install(platform::LocalizedText::parse(std::string_view(bytes.constData(), bytes.size())));
}

QString text(std::string_view key) {
    return QString::fromStdString(platform::LocalizedText::lookup(key));
}

} // namespace kit
