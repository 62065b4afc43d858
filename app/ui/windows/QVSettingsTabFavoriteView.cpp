#include "app/ui/windows/QVSettingsTabFavoriteView.h"

#include "app/ui/kit/Images.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/windows/QVSettingsTabLook.h"
#include "platform/foundation/UserDefaults.h"

#include <QKeyEvent>

namespace {

constexpr const char* kFavoriteListPath = "FavoriteListPath";

const QColor kBorderColor(159, 255, 144);
const QColor kBtnNormalBgColor(16, 109, 239);

// Centres the label vertically on the button, keeping its x.
void centreOn(QLabel* label, const QWidget* button) {
    label->resize(label->sizeHint().width(), label->sizeHint().height());
    label->move(label->x(), button->y() + button->height() / 2 - label->height() / 2);
}

} // namespace

QVSettingsTabFavoriteView::QVSettingsTabFavoriteView(const QRect& frame, std::shared_ptr<QVSettingsCore> core,
                                                     QWidget* parent)
    : QVView(parent), mCore(std::move(core)), mLabelTitle(settingsWhiteLabel(this)),
      mInputTextField(new QVTextField(this)), mBtnOpenFile(new QVSettingsButton(this)), mIconWarning(new QLabel(this)),
      mLabelWarning(settingsWhiteLabel(this)), mLabelNotice(settingsWhiteLabel(this)),
      mBtnDefaultPath(new QVSettingsButton(this)), mBtnImportFile(new QVSettingsButton(this)),
      mLabelImport(settingsWhiteLabel(this)), mBtnExportFile(new QVSettingsButton(this)),
      mLabelExport(settingsWhiteLabel(this)), mImgOpenFileNormal(kit::namedImage("BtnOpenFileNormal")),
      mImgOpenFilePressed(kit::namedImage("BtnOpenFilePressed")) {
    // The window layout.
    setGeometry(frame);
    mLabelTitle->setGeometry(24, 20, 400, 24);
    mInputTextField->setGeometry(24, 56, 360, 28);
    mBtnOpenFile->setGeometry(392, 56, 28, 28);
    mIconWarning->setGeometry(24, 90, 18, 18);
    mLabelWarning->setGeometry(48, 88, 360, 22);
    mLabelNotice->setGeometry(24, 116, 460, 22);
    mBtnDefaultPath->setGeometry(24, 146, 120, 28);
    mBtnImportFile->setGeometry(24, 190, 28, 28);
    mLabelImport->setGeometry(60, 190, 200, 22);
    mBtnExportFile->setGeometry(24, 230, 28, 28);
    mLabelExport->setGeometry(60, 230, 200, 22);
    mBtnImportFile->setImage(mImgOpenFileNormal);
    mBtnExportFile->setImage(mImgOpenFileNormal);
    for (QVSettingsButton* button : {mBtnOpenFile, mBtnDefaultPath, mBtnImportFile, mBtnExportFile}) {
        connect(button, &QVSettingsButton::action, this, &QVSettingsTabFavoriteView::btnAction);
    }
    connect(mInputTextField, &QLineEdit::editingFinished, this, &QVSettingsTabFavoriteView::controlTextDidEndEditing);
    mInputTextField->installEventFilter(this);
    setupView();
}

QVSettingsTabFavoriteView::~QVSettingsTabFavoriteView() {
    mInitialied = false;
}

void QVSettingsTabFavoriteView::setupView() {
    if (mInitialied) {
        return;
    }
    mInitialied = true;
    setupSettingsTabPanel(*this, Qt::transparent, kBorderColor);

    mLabelTitle->setText(kit::text("SETTINGS_TAB_FAVORITE_TITLE"));
    mLabelNotice->setText(kit::text("SETTINGS_TAB_FAVORITE_NOTICE"));
    mLabelImport->setText(kit::text("SETTINGS_TAB_FAVORITE_IMPORT"));
    mLabelExport->setText(kit::text("SETTINGS_TAB_FAVORITE_EXPORT"));
    centreOn(mLabelImport, mBtnImportFile);
    centreOn(mLabelExport, mBtnExportFile);

    setupSettingsPushButton(mBtnOpenFile, kit::Layer{true, kBtnNormalBgColor, Qt::transparent, 0, 3}, QString());
    mBtnOpenFile->setImage(mImgOpenFileNormal);

    mLabelWarning->setText(kit::text("SETTINGS_TAB_FAVORITE_FILE_NOT_EXIST"));
    mLabelWarning->hide();
    mIconWarning->hide();

    setupSettingsPushButton(mBtnDefaultPath, kit::Layer{true, kBtnNormalBgColor, Qt::transparent, 0, 3},
                            kit::text("SETTINGS_TAB_FAVORITE_DEFAULT_PATH"));
    mBtnDefaultPath->setSendActionOn(QVSettingsButton::kLeftMouseDown | QVSettingsButton::kLeftMouseUp);

    mInputTextField->setText(QString());
}

void QVSettingsTabFavoriteView::btnAction(QVSettingsButton*) {
    // The tab is not offered yet: its buttons are laid out but do nothing.
}

void QVSettingsTabFavoriteView::controlTextDidEndEditing() {
    const QString path = mInputTextField->text();
    platform::UserDefaults& defaults = mCore->defaults();
    if (path.isEmpty()) {
        defaults.remove(kFavoriteListPath);
    } else {
        defaults.set(kFavoriteListPath, platform::Value(path.toStdString()));
    }
}

bool QVSettingsTabFavoriteView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mInputTextField && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return) {
            // Return writes a line break into the path instead of ending the editing.
            mInputTextField->insert(QStringLiteral("\n"));
            return true;
        }
    }
    return QVView::eventFilter(watched, event);
}
