#include "app/ui/windows/SettingsStoryboardSegue.h"

#include "app/ui/main/UINotifications.h"

SettingsStoryboardSegue::SettingsStoryboardSegue(QString identifier, QObject* source, QObject* destination)
    : mIdentifier(std::move(identifier)), mSource(source), mDestination(destination) {}

void SettingsStoryboardSegue::perform() {
    postShortcutCommandMinus();
}
