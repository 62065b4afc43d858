#pragma once

#include "app/ui/kit/Layer.h"

#include <QColor>
#include <QPixmap>
#include <QString>

class QLabel;
class QVSettingsButton;
class QVView;
class QWidget;

// What the settings tabs share in their look.

// A plain label in white.
QLabel* settingsWhiteLabel(QWidget* parent);
// The tab's panel: the fill, a border of width 2 in the colour, and the layer set up again with them.
void setupSettingsTabPanel(QVView& tab, const QColor& background, const QColor& border);
// A push button: its layer and title, the title white, also while the mouse is down.
void setupSettingsPushButton(QVSettingsButton* button, const kit::Layer& layer, const QString& title);

// The four pictures of a check box, ticked or not, enabled or not.
struct SettingsCheckBoxImages {
    QPixmap off;
    QPixmap on;
    QPixmap offDisabled;
    QPixmap onDisabled;
};
// Shows the box's picture for its state.
void showSettingsCheckBox(QVSettingsButton* box, bool enabled, const SettingsCheckBoxImages& images);
