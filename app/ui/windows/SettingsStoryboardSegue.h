#pragma once

#include <QObject>
#include <QString>

// The segue that leads to the settings window: performing it asks the main window to open the settings, as the
// settings shortcut does ("ShortcutCommandMinus"), and does nothing else.
class SettingsStoryboardSegue : public QObject {
    Q_OBJECT
public:
    SettingsStoryboardSegue(QString identifier, QObject* source, QObject* destination);

    const QString& identifier() const { return mIdentifier; }
    QObject* source() const { return mSource; }
    QObject* destination() const { return mDestination; }

    void perform();

private:
    QString mIdentifier;
    QObject* mSource;
    QObject* mDestination;
};
