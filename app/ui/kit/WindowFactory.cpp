#include "app/ui/kit/WindowFactory.h"

#include <map>

namespace kit {

namespace {

std::map<QString, WindowFactory::Maker>& makers() {
    static std::map<QString, WindowFactory::Maker> table;
    return table;
}

} // namespace

void WindowFactory::add(const QString& identifier, Maker maker) {
    makers()[identifier] = std::move(maker);
}

std::unique_ptr<QObject> WindowFactory::make(const QString& identifier) {
    const auto found = makers().find(identifier);
    if (found == makers().end()) {
        return nullptr;
    }
    return found->second();
}

} // namespace kit
