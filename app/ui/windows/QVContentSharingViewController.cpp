#include "app/ui/windows/QVContentSharingViewController.h"

#include "app/core/AsciiCase.h"
#include "app/core/QVDeviceDictionaryKeys.h"
#include "app/ui/kit/Frames.h"
#include "app/ui/kit/MainThreadNotices.h"
#include "app/ui/kit/Modal.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/main/DispatchHelpers.h"
#include "app/ui/windows/QVContentSharingClickRecognizer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/CurrentDesktopWatch.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>

#include <mutex>

namespace {

// The window's layout, in points counted upward from the bottom of the window's content.
constexpr double kContentWidth = 584;
constexpr double kContentHeight = 420;
const platform::Rect kTabEntireScreenFrame{{16, 372}, {180, 32}};
const platform::Rect kTabAppWindowFrame{{204, 372}, {180, 32}};
const platform::Rect kTabBoxFrame{{0, 60}, {kContentWidth, 300}};
const platform::Rect kScreen1Frame{{24, 30}, {260, 240}};
const platform::Rect kScreen2Frame{{300, 30}, {260, 240}};
const platform::Rect kScrollViewFrame{{8, 2}, {568, 296}};
const platform::Rect kSelectFrame{{448, 14}, {120, 34}};
constexpr double kSelectCornerRadius = 3;

QColor rgb255(int red, int green, int blue, double alpha = 1.0) {
    return QColor::fromRgbF(static_cast<float>(red / 255.0), static_cast<float>(green / 255.0),
                            static_cast<float>(blue / 255.0), static_cast<float>(alpha));
}

// The settings keys.
namespace Keys = QVDeviceDictionaryKeys;

int32_t signedSetting(const platform::Dictionary& entry, std::string_view key, int32_t fallback) {
    const platform::Value* value = entry.find(key);
    const std::optional<int64_t> number = value != nullptr ? value->numberAsInt() : std::nullopt;
    return number ? static_cast<int32_t>(*number) : fallback;
}

uint32_t unsignedSetting(const platform::Dictionary& entry, std::string_view key, uint32_t fallback) {
    const platform::Value* value = entry.find(key);
    const std::optional<uint64_t> number = value != nullptr ? value->numberAsUInt() : std::nullopt;
    return number ? static_cast<uint32_t>(*number) : fallback;
}

// A thumbnail's bytes decoded into the button; missing, empty or undecodable bytes leave its image.
void showThumbnail(QVButton2* button, const platform::Bytes* bytes) {
    if (bytes == nullptr || bytes->empty()) {
        return;
    }
    QPixmap image;
    if (!image.loadFromData(bytes->data(), static_cast<uint>(bytes->size()))) {
        return;
    }
    button->setImageForNormal(image);
    button->updateAppearance();
    button->update();
}

} // namespace

QVContentSharingViewController::QVContentSharingViewController(std::shared_ptr<Core> core, QObject* parent)
    : kit::ViewController(parent), mCore(std::move(core)) {}

QVContentSharingViewController::~QVContentSharingViewController() {
    // The desktop watch's thread ends first; the handlers then find the controller gone.
    mDesktopWatch.reset();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    mAlive.reset();
}

QColor QVContentSharingViewController::tabTextColor() {
    return QColor::fromRgbF(0.6f, 0.6f, 0.6f, 1.0f);
}
QColor QVContentSharingViewController::tabTextSelectedColor() {
    return rgb255(160, 197, 248);
}
QColor QVContentSharingViewController::selectBorderColor() {
    return rgb255(160, 197, 248, 14.9 / 255.0);
}
QColor QVContentSharingViewController::selectBorderSelectedColor() {
    return rgb255(160, 197, 248);
}
QColor QVContentSharingViewController::selectTextColor() {
    return Qt::white;
}
QColor QVContentSharingViewController::selectTextSelectedColor() {
    return rgb255(160, 197, 248);
}

void QVContentSharingViewController::setBackgroundColor(const QColor& color) {
    mBackgroundColor = color;
}

void QVContentSharingViewController::setBoxBackground(const QColor& color) {
    mBoxBackgroundColor = color;
    if (mBoxBackground != nullptr) {
        QPalette palette = mBoxBackground->palette();
        palette.setColor(QPalette::Window, color);
        mBoxBackground->setPalette(palette);
        mBoxBackground->update();
    }
}

void QVContentSharingViewController::setUid(const std::string& uid) {
    mUid = uid;
}

std::optional<size_t> QVContentSharingViewController::displayCount() {
    std::lock_guard<PLX::SemaphoreMutex> lock(mDisplayListMutex);
    return mDisplayList ? std::optional<size_t>(mDisplayList->size()) : std::nullopt;
}

std::optional<size_t> QVContentSharingViewController::windowCount() {
    std::lock_guard<PLX::SemaphoreMutex> lock(mWindowListMutex);
    return mWindowList ? std::optional<size_t>(mWindowList->size()) : std::nullopt;
}

QWidget* QVContentSharingViewController::loadView() {
    auto* root = new QWidget();
    root->setFixedSize(static_cast<int>(kContentWidth), static_cast<int>(kContentHeight));

    mBoxBackground = new QWidget(root);
    mBoxBackground->setAutoFillBackground(true);
    kit::setFrame(*mBoxBackground, {{0, 0}, {kContentWidth, kContentHeight}});

    mBtnEntireScreen = new QVButton2(root);
    mBtnEntireScreen->awakeFromNib();
    kit::setFrame(*mBtnEntireScreen, kTabEntireScreenFrame);
    mBtnAppWindow = new QVButton2(root);
    mBtnAppWindow->awakeFromNib();
    kit::setFrame(*mBtnAppWindow, kTabAppWindowFrame);

    mBoxEntireScreen = new QWidget(root);
    kit::setFrame(*mBoxEntireScreen, kTabBoxFrame);
    mBoxScreen1 = new QVContentBox(mBoxEntireScreen);
    kit::setFrame(*mBoxScreen1, kScreen1Frame);
    mBoxScreen1->labelTitle()->setText(kit::text("CONTENT_SHARING_DISPLAY_1"));
    mBoxScreen2 = new QVContentBox(mBoxEntireScreen);
    kit::setFrame(*mBoxScreen2, kScreen2Frame);
    mBoxScreen2->labelTitle()->setText(kit::text("CONTENT_SHARING_DISPLAY_2"));

    mBoxAppWindow = new QWidget(root);
    kit::setFrame(*mBoxAppWindow, kTabBoxFrame);
    mScrollView = new QVContentSharingScrollView(mBoxAppWindow);
    kit::setFrame(*mScrollView, kScrollViewFrame);
    auto* document = new QWidget();
    document->resize(static_cast<int>(kScrollViewFrame.size.width), static_cast<int>(kMinDocumentHeight));
    mScrollView->setWidget(document);
    // The scroll view fills what it holds with the palette's grey; the boxes stand on the window's own colour.
    document->setAutoFillBackground(false);

    mBtnSelect = new QVButton2(root);
    mBtnSelect->awakeFromNib();
    kit::setFrame(*mBtnSelect, kSelectFrame);

    mLoading = new QVLoading(root);
    mLoading->awakeFromNib();
    kit::setFrame(*mLoading, {{0, 0}, {kContentWidth, kContentHeight}});
    mLoading->hide();
    return root;
}

void QVContentSharingViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    setupViews();
}

void QVContentSharingViewController::clickRecognizers(QVButton2* image,
                                                      std::vector<QVContentSharingClickRecognizer*>& singles,
                                                      std::vector<QVContentSharingClickRecognizer*>& doubles,
                                                      bool window) {
    auto* single = new QVContentSharingClickRecognizer(image, 1);
    auto* twice = new QVContentSharingClickRecognizer(image, 2);
    if (window) {
        connect(single, &QVContentSharingClickRecognizer::recognized, this,
                &QVContentSharingViewController::btnWindowClick);
        connect(twice, &QVContentSharingClickRecognizer::recognized, this,
                &QVContentSharingViewController::btnWindowDoubleClick);
    } else {
        connect(single, &QVContentSharingClickRecognizer::recognized, this,
                &QVContentSharingViewController::btnScreenClick);
        connect(twice, &QVContentSharingClickRecognizer::recognized, this,
                &QVContentSharingViewController::btnScreenDoubleClick);
    }
    singles.push_back(single);
    doubles.push_back(twice);
}

void QVContentSharingViewController::tabTitle(QVButton2* button, const char* key, const QColor& color) {
    button->setTitle(kit::text(key));
    button->setTitleColor(color);
}

void QVContentSharingViewController::setupViews() {
    if (mInitialied) {
        return;
    }
    mInitialied = true;
    if (mBackgroundColor) {
        setBoxBackground(*mBackgroundColor);
    }
    mScreenList = {mBoxScreen1, mBoxScreen2};
    for (const QPointer<QVContentBox>& box : mScreenList) {
        clickRecognizers(box->btnImage(), mBoxScreenClickGestureRecognizers, mBoxScreenDoubleClickGestureRecognizers,
                         false);
    }

    const std::weak_ptr<bool> alive = mAlive;
    kit::observeOnMainThread(this, kShowLoadingNotice, [this](const platform::Notification&) { showLoadingView(); });
    kit::observeOnMainThread(this, kHideLoadingNotice, [this](const platform::Notification&) { hideLoadingView(); });
    // A desktop switch is seen on the watch's thread and handled on the main queue.
    mDesktopWatch = std::make_unique<platform::CurrentDesktopWatch>([this, alive] {
        dispatchMainAsync([this, alive] {
            if (alive.lock()) {
                checkIfWindowsInListIsAllOnScreen();
            }
        });
    });

    connect(mBtnSelect, &QVButton2::action, this, [this](QVButton2* sender) { btnAction(sender); });
    kit::Layer layer;
    layer.present = true;
    layer.borderColor = Qt::transparent;
    layer.borderWidth = 0;
    layer.backgroundColor = rgb255(16, 109, 239);
    layer.cornerRadius = kSelectCornerRadius;
    mBtnSelect->setLayer(layer);
    mBtnSelect->setTitle(kit::text("SELECT"));
    mBtnSelect->setTitleColor(Qt::white);
    mBtnSelect->setBackgroundColorForNormal(rgb255(16, 109, 239));
    mBtnSelect->setBackgroundColorForPressed(rgb255(11, 79, 174));
    mBtnSelect->setBackgroundColorForDisabled(rgb255(16, 109, 239, 128.0 / 255.0));
    mBtnSelect->updateAppearance();

    // Tab buttons act on the press.
    mBtnEntireScreen->installEventFilter(this);
    mBtnAppWindow->installEventFilter(this);
    tabTitle(mBtnEntireScreen, "ENTIRE_SCREEN", tabTextColor());
    tabTitle(mBtnAppWindow, "APP_WINDOW", tabTextColor());

    mBoxEntireScreen->hide();
    mBoxAppWindow->hide();

    loadContentSharingSettings();
    mScreenIndex = mSettingsContentSharingDisplayIndex;
    updateSelectButton();
    mAppWindowId = mSettingsContentSharingWindowId;
    mAppIndex = mSettingsContentSharingWindowIndex;
    updateSelectButton();
    mAppSelectedIndex = mAppIndex;
    mAppSelectedWindowId = mAppWindowId;
}

bool QVContentSharingViewController::eventFilter(QObject* watched, QEvent* event) {
    // The event's type first: the window's children send events while they are being destroyed, and comparing one
    // of those with a button pointer would cast an object that is no longer a button.
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        (watched == mBtnEntireScreen || watched == mBtnAppWindow)) {
        btnAction(watched);
        return false;
    }
    if (event->type() == QEvent::Close && event->spontaneous() && isViewLoaded() && watched == view()->window() &&
        watched != view()) {
        // The close button: the opener closes the window once the run has ended.
        event->ignore();
        (void)windowShouldClose();
        return true;
    }
    return kit::ViewController::eventFilter(watched, event);
}

bool QVContentSharingViewController::windowShouldClose() {
    closeWindow();
    return false;
}

void QVContentSharingViewController::closeWindow() {
    kit::Modal::stop();
}

void QVContentSharingViewController::viewWillAppear() {
    kit::ViewController::viewWillAppear();
    if (QWidget* window = view()->window(); window != view()) {
        window->removeEventFilter(this);
        window->installEventFilter(this);
    }
    const std::weak_ptr<bool> alive = mAlive;
    auto& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(this, kKickOutNotice);
    // On the posting thread (a library thread): compare, then queue the close; never wait for the GUI thread.
    const std::optional<std::string> uid = mUid;
    center.addObserver(this, kKickOutNotice, [this, alive, uid](const platform::Notification& notice) {
        const std::string* kicked = notice.userInfo.getString(Keys::kKeyUID);
        if (kicked == nullptr || !uid || !AsciiCase::equal(*kicked, *uid)) {
            return;
        }
        dispatchMainAsync([this, alive] {
            if (alive.lock()) {
                closeWindow();
            }
        });
    });
    mObservingKickOut = true;
}

void QVContentSharingViewController::viewDidAppear() {
    kit::ViewController::viewDidAppear();
    loadContentSharingSettings();
    QObject* tab = nullptr;
    if (mSettingsContentSharingTabIndex != 0) {
        mScreenIndex = -1;
        updateSelectButton();
        mAppWindowId = mSettingsContentSharingWindowId;
        mAppIndex = mSettingsContentSharingWindowIndex;
        tab = mBtnAppWindow;
    } else {
        mScreenIndex = mSettingsContentSharingDisplayIndex;
        updateSelectButton();
        mAppWindowId = 0;
        mAppIndex = -1;
        tab = mBtnEntireScreen;
    }
    updateSelectButton();
    mAppSelectedIndex = mAppIndex;
    mAppSelectedWindowId = mAppWindowId;
    selectTabOnceExposed(tab, kExposeChecks);
}

void QVContentSharingViewController::selectTabOnceExposed(QObject* tab, int checksLeft) {
    // The window list is adopted only when it met this window on screen: the first listing waits until the window
    // system shows the window, which on X11 follows Qt's show by a round trip through the window manager.
    QWindow* handle = view()->window()->windowHandle();
    if (handle == nullptr || handle->isExposed() || checksLeft <= 0) {
        selectTab(tab);
        return;
    }
    QTimer::singleShot(kExposeCheckMs, this, [this, tab, checksLeft] { selectTabOnceExposed(tab, checksLeft - 1); });
}

void QVContentSharingViewController::viewWillDisappear() {
    kit::ViewController::viewWillDisappear();
    if (mObservingKickOut) {
        platform::NotificationCenter::defaultCenter().removeObserver(this, kKickOutNotice);
        mObservingKickOut = false;
    }
}

void QVContentSharingViewController::viewDidDisappear() {
    kit::ViewController::viewDidDisappear();
    {
        std::lock_guard<PLX::SemaphoreMutex> lock(mDisplayListMutex);
        for (const QPointer<QVContentBox>& box : mScreenList) {
            box->hide();
            box->setTitleColor(selectTextColor());
            box->setBorderColor(selectBorderColor());
        }
        mDisplayList.reset();
    }
    {
        std::lock_guard<PLX::SemaphoreMutex> lock(mWindowListMutex);
        for (const QPointer<QVAppWindowContentBox>& box : mAppList) {
            if (box == nullptr) {
                continue;
            }
            box->box()->setTitleColor(selectTextColor());
            box->box()->setBorderColor(selectBorderColor());
            box->hide();
            box->setParent(nullptr);
            box->deleteLater();
        }
        mAppList.clear();
        mBoxWindowClickGestureRecognizers.clear();
        mBoxWindowDoubleClickGestureRecognizers.clear();
        mWindowList.reset();
    }
    mAppIndex = -1;
    updateSelectButton();
    mAppWindowId = 0;
    mAppSelectedIndex = -1;
    mAppSelectedWindowId = 0;
    mScreenIndex = -1;
    updateSelectButton();
}

void QVContentSharingViewController::loadContentSharingSettings() {
    mSettingsContentSharingTabIndex = 0;
    mSettingsContentSharingDisplayIndex = 0;
    mSettingsContentSharingDisplayId = 0;
    mSettingsContentSharingWindowIndex = -1;
    mSettingsContentSharingWindowId = 0;
    if (!mUid) {
        return;
    }
    const std::optional<platform::Dictionary> entry = mCore->contentSharingEntry(*mUid);
    if (!entry) {
        return;
    }
    mSettingsContentSharingTabIndex = signedSetting(*entry, Keys::kKeyContentSharingTabIndex, 0);
    mSettingsContentSharingDisplayIndex = signedSetting(*entry, Keys::kKeyContentSharingDisplayIndex, 0);
    mSettingsContentSharingDisplayId = unsignedSetting(*entry, Keys::kKeyContentSharingDisplayId, 0);
    mSettingsContentSharingWindowIndex = signedSetting(*entry, Keys::kKeyContentSharingWindowIndex, -1);
    mSettingsContentSharingWindowId = unsignedSetting(*entry, Keys::kKeyContentSharingWindowId, 0);
}

void QVContentSharingViewController::updateSelectButton() {
    loadContentSharingSettings();
    if (mBtnSelect != nullptr) {
        mBtnSelect->setEnabled((mTabIndex == 0 ? mScreenIndex : mAppIndex) >= 0);
    }
}

void QVContentSharingViewController::saveSetting(const char* key, const platform::Value& value) {
    if (mUid) {
        mCore->saveContentSharingValue(*mUid, key, value);
    }
}

void QVContentSharingViewController::selectTab(QObject* tabButton) {
    if (tabButton == mBtnEntireScreen && tabButton != nullptr) {
        mBtnAppWindow->setTitleColor(tabTextColor());
        mBtnEntireScreen->setTitleColor(tabTextSelectedColor());
        mBoxAppWindow->hide();
        mBoxEntireScreen->show();
        mTabIndex = 0;
        updateSelectButton();
        loadDisplayList();
    } else if (tabButton == mBtnAppWindow && tabButton != nullptr) {
        mBtnEntireScreen->setTitleColor(tabTextColor());
        mBtnAppWindow->setTitleColor(tabTextSelectedColor());
        mScrollView->scrollToTop();
        mBoxEntireScreen->hide();
        mBoxAppWindow->show();
        mTabIndex = 1;
        updateSelectButton();
        loadWindowList();
    }
}

void QVContentSharingViewController::postLoading(bool show) {
    platform::NotificationCenter::defaultCenter().post(show ? kShowLoadingNotice : kHideLoadingNotice);
}

void QVContentSharingViewController::showLoadingView() {
    mLoading->show();
    mLoading->raise();
    mLoading->progressIndicator()->startAnimation();
}

void QVContentSharingViewController::hideLoadingView() {
    // A list fetched meanwhile does not lift the overlay of a switch under way.
    if (mSwitching) {
        return;
    }
    mLoading->progressIndicator()->stopAnimation();
    mLoading->hide();
}

void QVContentSharingViewController::loadDisplayList() {
    bool listed = false;
    {
        std::lock_guard<PLX::SemaphoreMutex> lock(mDisplayListMutex);
        listed = mDisplayList && !mDisplayList->empty();
    }
    if (listed) {
        if (mScreenIndex < 0) {
            return;
        }
        {
            std::lock_guard<PLX::SemaphoreMutex> lock(mDisplayListMutex);
            unselectAllScreensLocked();
        }
        {
            std::lock_guard<PLX::SemaphoreMutex> lock(mWindowListMutex);
            mAppWindowId = 0;
            mAppIndex = -1;
            updateSelectButton();
        }
        {
            std::lock_guard<PLX::SemaphoreMutex> lock(mWindowListMutex);
            unselectAllAppsLocked();
        }
        std::lock_guard<PLX::SemaphoreMutex> lock(mDisplayListMutex);
        selectScreenLocked(mScreenIndex);
        return;
    }
    postLoading(true);
    const std::weak_ptr<bool> alive = mAlive;
    const std::shared_ptr<Core> core = mCore;
    dispatchGlobalAsync([this, alive, core] {
        if (!alive.lock()) {
            return;
        }
        platform::Array list = core->getDisplayList();
        dispatchMainAsync([this, alive, list = std::move(list)]() mutable {
            if (alive.lock()) {
                adoptDisplayList(std::move(list));
            }
        });
    });
}

void QVContentSharingViewController::adoptDisplayList(platform::Array list) {
    {
        std::lock_guard<PLX::SemaphoreMutex> lock(mDisplayListMutex);
        mDisplayList = std::move(list);
    }
    refreshEntireScreenTab();
    postLoading(false);
}

void QVContentSharingViewController::refreshEntireScreenTab() {
    {
        std::lock_guard<PLX::SemaphoreMutex> lock(mDisplayListMutex);
        for (const QPointer<QVContentBox>& box : mScreenList) {
            box->hide();
        }
        const size_t count = mDisplayList ? mDisplayList->size() : 0;
        for (size_t i = 0; i < count && i < mScreenList.size(); ++i) {
            QVContentBox* box = mScreenList[i];
            if (const platform::Dictionary* record = (*mDisplayList)[i].dictionary(); record != nullptr) {
                showThumbnail(box->btnImage(), record->getBytes("DisplayImageData"));
            }
            applyScreenLook(box, false);
            box->show();
        }
    }
    if (mScreenIndex < 0) {
        return;
    }
    {
        std::lock_guard<PLX::SemaphoreMutex> lock(mWindowListMutex);
        unselectAllAppsLocked();
    }
    std::lock_guard<PLX::SemaphoreMutex> lock(mDisplayListMutex);
    selectScreenLocked(mScreenIndex);
}

void QVContentSharingViewController::checkIfWindowsInListIsAllOnScreen() {
    loadWindowList();
}

void QVContentSharingViewController::loadWindowList() {
    int64_t count = -1;
    {
        std::lock_guard<PLX::SemaphoreMutex> lock(mWindowListMutex);
        if (mWindowList) {
            count = static_cast<int64_t>(mWindowList->size());
        }
    }
    const std::weak_ptr<bool> alive = mAlive;
    const std::shared_ptr<Core> core = mCore;
    dispatchGlobalAsync([this, alive, core] {
        if (!alive.lock()) {
            return;
        }
        platform::Array list = core->getWindowList();
        const bool onScreen = core->getAppIsOnScreen();
        dispatchMainAsync([this, alive, onScreen, list = std::move(list)]() mutable {
            if (alive.lock()) {
                adoptWindowList(std::move(list), onScreen);
            }
        });
    });
    if (mAppIndex >= count) {
        return;
    }
    {
        std::lock_guard<PLX::SemaphoreMutex> lock(mWindowListMutex);
        unselectAllAppsLocked();
    }
    {
        std::lock_guard<PLX::SemaphoreMutex> lock(mDisplayListMutex);
        mScreenIndex = -1;
        updateSelectButton();
        unselectAllScreensLocked();
    }
    std::lock_guard<PLX::SemaphoreMutex> lock(mWindowListMutex);
    selectAppLocked(mAppIndex);
}

void QVContentSharingViewController::adoptWindowList(platform::Array list, bool appIsOnScreen) {
    // A listing taken while this application's window was not on the shown desktop says nothing of what the user
    // sees beside it: the tab keeps the list it has.
    if (appIsOnScreen) {
        postLoading(true);
        {
            std::lock_guard<PLX::SemaphoreMutex> lock(mWindowListMutex);
            mWindowList = std::move(list);
        }
        refreshAppWindowTab();
    }
    postLoading(false);
}

void QVContentSharingViewController::refreshAppWindowTab() {
    int32_t found = -1;
    {
        std::lock_guard<PLX::SemaphoreMutex> lock(mWindowListMutex);
        for (const QPointer<QVAppWindowContentBox>& box : mAppList) {
            if (box != nullptr) {
                box->hide();
                box->setParent(nullptr);
                box->deleteLater();
            }
        }
        mAppList.clear();
        mBoxWindowClickGestureRecognizers.clear();
        mBoxWindowDoubleClickGestureRecognizers.clear();

        QWidget* document = mScrollView->documentView();
        if (mWindowList && document != nullptr) {
            const size_t count = mWindowList->size();
            const size_t rows = (count + 2) / kColumns;
            const double height = std::max(kMinDocumentHeight, static_cast<double>(rows) * kRowHeight);
            document->resize(document->width(), static_cast<int>(height));
            mScrollView->scrollToTop();
            for (size_t k = 0; k < count; ++k) {
                const double column = static_cast<double>(k % kColumns);
                const double row = static_cast<double>(k / kColumns);
                auto* box = new QVAppWindowContentBox(document);
                kit::setFrame(*box, {{kFirstColumnX + kColumnWidth * column,
                                      height - QVAppWindowContentBox::kHeight - kRowHeight * row},
                                     {QVAppWindowContentBox::kWidth, QVAppWindowContentBox::kHeight}});
                QVContentBox* inner = box->box();
                inner->setBorderColor(selectBorderColor());
                static const platform::Dictionary kNoRecord;
                const platform::Dictionary* found_record = (*mWindowList)[k].dictionary();
                const platform::Dictionary& record = found_record != nullptr ? *found_record : kNoRecord;
                const platform::Bytes* content = record.getBytes("WindowContentImageData");
                showThumbnail(inner->btnImage(), content != nullptr && !content->empty()
                                                     ? content
                                                     : record.getBytes("WindowIconImageData"));
                if (mAppIndex >= 0 && found == -1) {
                    const platform::Value* number = record.find("WindowNumber");
                    const std::optional<uint64_t> value = number != nullptr ? number->numberAsUInt() : std::nullopt;
                    if (value && *value == mAppWindowId) {
                        found = static_cast<int32_t>(k);
                    }
                }
                QVButton2* image = inner->btnImage();
                QRect imageFrame = image->geometry();
                imageFrame.moveLeft((inner->width() - imageFrame.width()) / 2);
                image->setGeometry(imageFrame);
                inner->setTitle(windowTitle(record));
                inner->setTitleColor(selectTextColor());
                clickRecognizers(image, mBoxWindowClickGestureRecognizers, mBoxWindowDoubleClickGestureRecognizers,
                                 true);
                box->show();
                mAppList.emplace_back(box);
            }
        }
    }
    if (mAppIndex < 0) {
        return;
    }
    {
        std::lock_guard<PLX::SemaphoreMutex> lock(mDisplayListMutex);
        unselectAllScreensLocked();
    }
    std::lock_guard<PLX::SemaphoreMutex> lock(mWindowListMutex);
    selectAppLocked(found);
}

QString QVContentSharingViewController::windowTitle(const platform::Dictionary& record) {
    const std::string* ownerText = record.getString("WindowOwnerName");
    const std::string owner = ownerText != nullptr ? *ownerText : std::string();
    const std::string* name = record.getString("WindowName");
    const QString ownerTitle = QString::fromStdString(owner);
    if (owner.empty() || name == nullptr || name->empty()) {
        return ownerTitle;
    }
    // The title is what a person knows the window by; the owner is X's class name for the application.
    const QString title = QString::fromStdString(*name);
    if (title.compare(ownerTitle, Qt::CaseInsensitive) == 0) {
        return title;
    }
    return title + QStringLiteral(" \u2013 ") + ownerTitle;
}
