#include "app/ui/windows/QVSettingsTabLook.h"

#include "app/ui/kit/PlainLabel.h"
#include "app/ui/main/QVView.h"
#include "app/ui/windows/QVSettingsButton.h"

QLabel* settingsWhiteLabel(QWidget* parent) {
    auto* label = new kit::PlainLabel(parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    return label;
}

void setupSettingsTabPanel(QVView& tab, const QColor& background, const QColor& border) {
    tab.setBackgroundColor(background);
    tab.setBorderColor(border);
    tab.setBorderWidth(2);
    tab.setupLayer();
}

void setupSettingsPushButton(QVSettingsButton* button, const kit::Layer& layer, const QString& title) {
    button->setLayer(layer);
    button->setTitle(title);
    button->setTitleColor(Qt::white);
    button->setAlternateTitleColor(Qt::white);
}

void showSettingsCheckBox(QVSettingsButton* box, bool enabled, const SettingsCheckBoxImages& images) {
    if (enabled) {
        box->setImage(box->isOn() ? images.on : images.off);
    } else {
        box->setImage(box->isOn() ? images.onDisabled : images.offDisabled);
    }
}
