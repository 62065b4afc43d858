#include "app/ui/windows/QVSettingsTabGeneralView.h"

#include "app/ui/kit/Images.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/main/Graphemes.h"
#include "app/ui/windows/QVSettingsTabLook.h"
#include "platform/foundation/UserDefaults.h"

namespace {

constexpr const char* kSettingsDisplayName = "SettingsDisplayName";
constexpr const char* kSettingsAutoProjection = "SettingsAutoProjection";
constexpr const char* kSettingsAutoUnmute = "SettingsAutoUnmute";
constexpr const char* kLegacyAutoUnmute = "kSettingsAutoUnmute";

const QColor kBorderColor(160, 197, 248);
const QColor kPlaceholderColor(185, 184, 184);

} // namespace

QVSettingsTabGeneralView::QVSettingsTabGeneralView(const QRect& frame, std::shared_ptr<QVSettingsCore> core,
                                                   QWidget* parent)
    : QVView(parent), mCore(std::move(core)), mLabelTitle(settingsWhiteLabel(this)),
      mInputTextField(new QVTextField2(this)), mBtnClear(new QVButton2(mInputTextField)),
      mBtnAutoProjection(new QVSettingsButton(this)), mBtnAutoUnmute(new QVSettingsButton(this)),
      mLabelAutoProjection(settingsWhiteLabel(this)), mLabelAutoUnmute(settingsWhiteLabel(this)),
      mImgCheckBox(kit::namedImage("SettingsCheckBox")), mImgCheckBoxV(kit::namedImage("SettingsCheckBoxYellow")),
      mImgCheckBoxDisabled(kit::namedImage("SettingsCheckBoxDisabled")),
      mImgCheckBoxVDisabled(kit::namedImage("SettingsCheckBoxYellowDisabled")) {
    // The window layout.
    setGeometry(frame);
    mLabelTitle->setGeometry(24, 20, 400, 24);
    mInputTextField->setGeometry(24, 56, 300, 30);
    mInputTextField->setTextMargins(6, 0, 30, 0);
    mBtnClear->setGeometry(300 - 28, 5, 20, 20);
    mBtnClear->setImageForNormal(kit::namedImage("BtnSearchCancel"));
    mBtnClear->awakeFromNib();
    mInputTextField->setBtnClear(mBtnClear);
    mInputTextField->awakeFromNib();
    mBtnAutoProjection->setGeometry(24, 112, 18, 18);
    mLabelAutoProjection->setGeometry(52, 108, 440, 26);
    mBtnAutoUnmute->setGeometry(24, 150, 18, 18);
    mLabelAutoUnmute->setGeometry(52, 146, 440, 26);
    for (QVSettingsButton* box : {mBtnAutoProjection, mBtnAutoUnmute}) {
        box->setToggles(true);
        connect(box, &QVSettingsButton::action, this, &QVSettingsTabGeneralView::btnAction);
    }
    connect(mInputTextField, &QLineEdit::textEdited, this, &QVSettingsTabGeneralView::controlTextDidChange);
    connect(mInputTextField, &QLineEdit::editingFinished, this, &QVSettingsTabGeneralView::controlTextDidEndEditing);
    setupView();
}

QVSettingsTabGeneralView::~QVSettingsTabGeneralView() {
    mInitialied = false;
}

void QVSettingsTabGeneralView::setupView() {
    if (mInitialied) {
        return;
    }
    mInitialied = true;
    setupSettingsTabPanel(*this, QColor(255, 255, 255, 0), kBorderColor);

    mLabelTitle->setText(kit::text("SETTINGS_TAB_GENERAL_TITLE"));
    mLabelAutoProjection->setText(kit::text("SETTINGS_TAB_GENERAL_START_PROJECTION"));
    mLabelAutoUnmute->setText(kit::text("SETTINGS_TAB_GENERAL_START_AUDIO"));

    platform::UserDefaults& defaults = mCore->defaults();
    mDefaultDisplayName = QString::fromStdString(mCore->userFullName());
    const std::optional<std::string> stored = defaults.stringForKey(kSettingsDisplayName);
    mDisplayName = stored ? QString::fromStdString(*stored) : mDefaultDisplayName;

    mInputTextField->setLabelStringLengthMax(kNameLengthMax);
    mInputTextField->setPlaceholderText(Graphemes::left(mDefaultDisplayName, kNameLengthMax));
    QPalette palette = mInputTextField->palette();
    palette.setColor(QPalette::PlaceholderText, kPlaceholderColor);
    mInputTextField->setPalette(palette);
    mInputTextField->setBorderColorForNormal(Qt::white);
    mInputTextField->setBorderColorForHover(kBorderColor);
    mInputTextField->setBorderColorForPressed(kBorderColor);
    mInputTextField->setBorderColor(Qt::white);
    mInputTextField->setLabelString(mDisplayName);

    mBtnAutoProjection->setOn(defaults.boolForKey(kSettingsAutoProjection).value_or(false));
    mBtnAutoProjection->setSendActionOn(QVSettingsButton::kLeftMouseDown);
    refreshAutoProjectionBox();
    // The box shows the key the facade follows, so it always tells what the next stream does.
    mBtnAutoUnmute->setOn(defaults.boolForKey(kSettingsAutoUnmute).value_or(false));
    mBtnAutoUnmute->setSendActionOn(QVSettingsButton::kLeftMouseDown);
    refreshAutoUnmuteBox();
}

void QVSettingsTabGeneralView::refreshBox(QVSettingsButton* box, bool enabled) {
    showSettingsCheckBox(box, enabled, {mImgCheckBox, mImgCheckBoxV, mImgCheckBoxDisabled, mImgCheckBoxVDisabled});
}

void QVSettingsTabGeneralView::refreshAutoProjectionBox() {
    refreshBox(mBtnAutoProjection, mBtnAutoProjectionEnabled);
}

void QVSettingsTabGeneralView::refreshAutoUnmuteBox() {
    refreshBox(mBtnAutoUnmute, mBtnAutoUnmuteEnabled);
}

void QVSettingsTabGeneralView::btnAction(QVSettingsButton* sender) {
    platform::UserDefaults& defaults = mCore->defaults();
    if (sender == mBtnAutoProjection) {
        refreshAutoProjectionBox();
        const bool on = mBtnAutoProjection->isOn();
        defaults.set(kSettingsAutoProjection, platform::Value(on));
        mCore->setAutoProjection(on);
        defaults.synchronize();
    } else if (sender == mBtnAutoUnmute) {
        refreshAutoUnmuteBox();
        const bool on = mBtnAutoUnmute->isOn();
        defaults.set(kLegacyAutoUnmute, platform::Value(on));
        mCore->setAutoUnmute(on);
        defaults.synchronize();
    }
}

void QVSettingsTabGeneralView::controlTextDidChange() {
    const QString typed = mInputTextField->text();
    if (Graphemes::count(typed) > kNameLengthMax) {
        mInputTextField->setText(Graphemes::left(typed, kNameLengthMax));
    }
}

void QVSettingsTabGeneralView::controlTextDidEndEditing() {
    storeName();
}

void QVSettingsTabGeneralView::saveSettings() {
    storeName();
    mInputTextField->clearFocus();
}

void QVSettingsTabGeneralView::storeName() {
    QString name = mInputTextField->text();
    // A long name shows cut with "..."; while that cut text stands untouched the name is the one it was cut from.
    const QString label = mInputTextField->labelString();
    if (Graphemes::count(label) > kNameLengthMax && name == Graphemes::left(label, kNameLengthMax) + "...") {
        name = label;
    }
    platform::UserDefaults& defaults = mCore->defaults();
    if (name.isEmpty()) {
        defaults.remove(kSettingsDisplayName);
    } else {
        defaults.set(kSettingsDisplayName, platform::Value(name.toStdString()));
    }
    // Written at once, so that the next start finds the name however this one ends.
    defaults.synchronize();
}
