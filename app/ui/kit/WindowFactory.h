#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace kit {

// Makes the application's window and view controllers by identifier (the names other windows ask for, such as
// "SettingsWindowController"). Start-up registers a maker for each identifier; windows then ask for a fresh
// controller whenever they need one. An identifier without a maker gives none.
class WindowFactory {
public:
    using Maker = std::function<std::unique_ptr<QObject>()>;

    // Registers (or replaces) the maker for the identifier; GUI thread.
    static void add(const QString& identifier, Maker maker);
    // A new controller, or none for an unknown identifier.
    static std::unique_ptr<QObject> make(const QString& identifier);

    // A new controller when the identifier makes a T; none otherwise (nothing is kept of one of another kind).
    template <typename T> static std::unique_ptr<T> make(const QString& identifier) {
        std::unique_ptr<QObject> made = make(identifier);
        if (auto* typed = qobject_cast<T*>(made.get()); typed != nullptr) {
            (void)made.release();
            return std::unique_ptr<T>(typed);
        }
        return nullptr;
    }
};

} // namespace kit
