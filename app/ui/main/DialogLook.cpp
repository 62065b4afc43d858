#include "app/ui/main/DialogLook.h"

#include "app/ui/main/QVButton2.h"

namespace {

const QColor kButtonNormal(16, 109, 239);
const QColor kButtonPressed(11, 79, 174);
const QColor kButtonDisabled(16, 109, 239, 20);
const QColor kTitleDisabled(255, 255, 255, 20);
constexpr double kButtonCornerRadius = 3.0;

} // namespace

namespace DialogLook {

void applyButtonLook(QVButton2& button) {
    button.setBackgroundColorForNormal(kButtonNormal);
    button.setBackgroundColorForPressed(kButtonPressed);
    button.setBackgroundColorForDisabled(kButtonDisabled);
    button.setTextColorForNormal(QColor(Qt::white));
    button.setTextColorForPressed(QColor(Qt::white));
    button.setTextColorForDisabled(kTitleDisabled);
    button.setLayer(kit::Layer{true, button.layer().backgroundColor, Qt::transparent, 0, kButtonCornerRadius});
    button.updateAppearance();
}

} // namespace DialogLook
