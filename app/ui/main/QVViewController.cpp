#include "app/ui/main/QVViewController.h"

#include "app/core/Payload.h"
#include "app/core/QVNotificationNames.h"
#include "app/ui/kit/Frames.h"
#include "app/ui/kit/Images.h"
#include "app/ui/kit/LayerView.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/main/DispatchHelpers.h"
#include "app/ui/main/QVDeviceList.h"
#include "app/ui/main/QVImageView.h"
#include "app/ui/main/QVWindowController.h"
#include "app/ui/main/UINotificationNames.h"
#include "app/ui/main/UINotifications.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QTimer>

namespace {

namespace Names = QVNotificationNames;
namespace UiNames = UINotificationNames;

const QColor kWindowBackground(241, 241, 241);
const QColor kNearbyLabelColor(15, 94, 152);
constexpr int kContentWidth = QVWindowController::kMainWindowContentSize.width();
constexpr int kContentHeight = QVWindowController::kMainWindowContentSize.height();

// The layout's sizes (points): the search panel and its parts, the panel area under the window's top strip.
constexpr double kSearchPanelHeight =
    QVViewController::kDeviceControlPannelTop - QVViewController::kSearchPanelBottomWithPanels;
constexpr double kPanelContainerHeight = 4 * QVViewController::kPanelExpandedHeight;
constexpr double kPanelContainerBottom = QVViewController::kDeviceControlPannelTop - kPanelContainerHeight;
constexpr double kNoDeviceViewHeight = 40.0;

// The Window menu's items, with the texts used when the table has none.
struct MenuText {
    const char* key;
    const char* fallback;
};
constexpr MenuText kMenuWindow{"MENU_WINDOW", "Window"};
constexpr MenuText kMenuMinimize{"MENU_MINIMIZE", "Minimize"};
constexpr MenuText kMenuBringAllToFront{"MENU_BRING_ALL_TO_FRONT", "Bring All to Front"};
// The main menu's entries before the Window menu.
constexpr const char* kMenuTitles[] = {"Nimbra", "File", "Edit", "Format", "View", "Receivers", "Projection"};

QString menuText(const MenuText& text) {
    const QString found = kit::text(text.key);
    return found == QLatin1String(text.key) ? QString::fromLatin1(text.fallback) : found;
}

// A plain box filled with one colour.
class FilledBox : public QWidget {
public:
    explicit FilledBox(QWidget* parent) : QWidget(parent) {}
    void setFillColor(const QColor& color) {
        mFill = color;
        update();
    }
    QColor fillColor() const { return mFill; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), mFill);
    }

private:
    QColor mFill = Qt::transparent;
};

void place(QWidget& view, double x, double y, double width, double height) {
    kit::setFrame(view, platform::Rect{{x, y}, {width, height}});
}

void colorLabel(QLabel& label, const QColor& color) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}

} // namespace

QVViewController::QVViewController(std::shared_ptr<Core> core, QObject* parent)
    : kit::ViewController(parent), mCore(std::move(core)),
      mDeviceControlPanelListMutex(std::make_shared<PLX::SemaphoreMutex>()),
      mDisconnectSemaphore(std::make_shared<PLX::SemaphoreCond>()), mControlPanelColorArray{QColor(10, 78, 112),
                                                                                            QColor(57, 128, 178),
                                                                                            QColor(4, 49, 76),
                                                                                            QColor(15, 94, 152)},
      mContentSharingWindowColorArray{QColor(6, 30, 42), QColor(6, 30, 42), QColor(6, 30, 42), QColor(6, 30, 42)},
      mCloseWindowCond(std::make_shared<PLX::SemaphoreCond>()) {}

QVViewController::~QVViewController() {
    stopNetworkMointor();
    mNetworkAvailable = false;
    mInitialied = false;
    // No handler may reach the controller once it is gone.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    kit::KeyMonitor::removeMonitor(mFlagsChangedEventMonitor);
    kit::KeyMonitor::removeMonitor(mKeyDownEventMonitor);
    if (mUpdateListener != nullptr) {
        QVDeviceList::shared().removeOTAListener(mUpdateListener.get());
    }
}

QWidget* QVViewController::loadView() {
    auto* root = new QWidget;
    root->setFixedSize(kContentWidth, kContentHeight);
    buildLayout(*root);
    buildMainMenu(*root);
    awakeFromNib();
    return root;
}

// The window's layout: what a storyboard would hold. Containers are sized before their children, whose y-up frames
// count from their container's height.
void QVViewController::buildLayout(QWidget& root) {
    auto* background = new FilledBox(&root);
    mBackgroundBox = background;
    place(*background, 0, 0, kContentWidth, kContentHeight);

    mControlPanelContainer = new QWidget(&root);
    place(*mControlPanelContainer, 0, kPanelContainerBottom, kContentWidth, kPanelContainerHeight);
    for (int slot = 0; slot < kPanelCount; ++slot) {
        auto* panel = new QVDeviceControlPanel(mCore, mControlPanelContainer);
        panel->awakeFromNib();
        place(*panel, 0, kPanelContainerHeight - (slot + 1) * kPanelExpandedHeight, kContentWidth,
              kPanelExpandedHeight);
        mDeviceControlPanel[static_cast<size_t>(slot)] = panel;
    }

    mSearchPanel = new QWidget(&root);
    place(*mSearchPanel, 0, kDeviceControlPannelTop - kSearchPanelHeight, kContentWidth, kSearchPanelHeight);
    mSearchPanelBox = new FilledBox(mSearchPanel);
    place(*mSearchPanelBox, 0, 0, kContentWidth, kSearchPanelHeight);
    mSearchPanelContentView = new QWidget(mSearchPanel);
    place(*mSearchPanelContentView, 0, 0, kContentWidth, kSearchPanelHeight);
    mTextFieldSearch = new QVSearchTextField(mSearchPanelContentView);
    place(*mTextFieldSearch, 12, 36, 236, 30);
    mTextFieldSearch->setCore(mCore);
    mTextFieldSearch->awakeFromNib();
    mBtnSearchCancel = new QVButton2(mSearchPanelContentView);
    place(*mBtnSearchCancel, 226, 43, 16, 16);
    mBtnSettings = new QVButton2(mSearchPanelContentView);
    place(*mBtnSettings, 254, 35, 32, 32);
    mBtnConnect = new QVButton2(mSearchPanelContentView);
    place(*mBtnConnect, 294, 36, 96, 30);
    for (QVButton2* button : {mBtnSearchCancel, mBtnSettings, mBtnConnect}) {
        button->awakeFromNib();
    }
    mLabelNearbyNimbra = new QLabel(mSearchPanelContentView);
    place(*mLabelNearbyNimbra, 14, 6, 300, 22);

    mDeviceListPanel = new QWidget(&root);
    const double listHeight = kDeviceControlPannelTop - kSearchPanelHeight;
    place(*mDeviceListPanel, 0, 0, kContentWidth, listHeight);
    mDeviceListPanelBox = new FilledBox(mDeviceListPanel);
    place(*mDeviceListPanelBox, 0, 0, kContentWidth, listHeight);
    mDeviceListPanelBoxContentView = new QWidget(mDeviceListPanel);
    place(*mDeviceListPanelBoxContentView, 0, 0, kContentWidth, listHeight);
    mNoDeviceView = new QWidget(mDeviceListPanelBoxContentView);
    place(*mNoDeviceView, 0, (listHeight - kNoDeviceViewHeight) / 2, kContentWidth, kNoDeviceViewHeight);
    mNoDeviceLabel = new QLabel(mNoDeviceView);
    mNoDeviceLabel->setAlignment(Qt::AlignCenter);
    place(*mNoDeviceLabel, 0, 0, kContentWidth, kNoDeviceViewHeight);

    mTestThumbNailImageView = new QVImageView(&root);
    mTestThumbNailImageView->awakeFromNib();
    place(*mTestThumbNailImageView, 0, 0, 1, 1);
    mTestThumbNailImageView->hide();

    mLoading = new QVLoading(&root);
    mDialog = new QVDialog2(&root);
    mLoginDialog = new QVLoginDialog2(&root);
    for (QWidget* overlay : std::initializer_list<QWidget*>{mLoading, mDialog, mLoginDialog}) {
        place(*overlay, 0, 0, kContentWidth, kContentHeight);
    }
    mLoading->awakeFromNib();
    mDialog->awakeFromNib();
    mLoginDialog->awakeFromNib();
    mLoading->hide();
    mDialog->hide();
    mLoginDialog->hide();
}

// The main menu lives on the window's actions: it takes no room from the fixed layout and its key equivalents work
// while the window is active.
void QVViewController::buildMainMenu(QWidget& root) {
    mMainMenu = new QMenu(&root);
    for (const char* title : kMenuTitles) {
        mMainMenu->addMenu(new QMenu(QString::fromLatin1(title), mMainMenu));
    }
    QPointer<QWidget> content(&root);
    const auto tagged = [](QAction* item, int tag, QKeySequence keyEquivalent) {
        item->setData(tag);
        item->setProperty(kKeyEquivalentProperty, keyEquivalent);
        return item;
    };
    QMenu* application = mMainMenu->actions().at(0)->menu();
    tagged(application->addAction(QStringLiteral("Hide Nimbra"),
                                  [] {
                                      for (QWidget* shown : QApplication::topLevelWidgets()) {
                                          if (shown->isVisible() && shown->isWindow()) {
                                              shown->showMinimized();
                                          }
                                      }
                                  }),
           kTagHide, QKeySequence(Qt::CTRL | Qt::Key_H));
    // Other applications' windows are the window manager's, not ours to hide.
    tagged(application->addAction(QStringLiteral("Hide Others")), kTagHideOthers,
           QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_H))
        ->setEnabled(false);
    application->addSeparator();
    // Quitting closes the main window, which ends the application once its close has run; the close waits until
    // the key press that asked for it has been handled.
    tagged(application->addAction(QStringLiteral("Quit Nimbra"),
                                  [content] {
                                      if (content) {
                                          QTimer::singleShot(0, content->window(), [content] {
                                              if (content) {
                                                  content->window()->close();
                                              }
                                          });
                                      }
                                  }),
           kTagQuit, QKeySequence(Qt::CTRL | Qt::Key_Q));
    auto* window = new QMenu(QString::fromLatin1(kMenuWindow.fallback), mMainMenu);
    tagged(window->addAction(QString::fromLatin1(kMenuMinimize.fallback),
                             [content] {
                                 if (content) {
                                     content->window()->showMinimized();
                                 }
                             }),
           kTagMinimize, QKeySequence(Qt::CTRL | Qt::Key_M));
    window->addSeparator();
    window->addAction(QString::fromLatin1(kMenuBringAllToFront.fallback), [content] {
        if (content) {
            content->window()->showNormal();
            content->window()->raise();
            content->window()->activateWindow();
        }
    });
    mMainMenu->addMenu(window);
    root.addActions(mMainMenu->actions());
}

void QVViewController::viewDidLoad() {
    std::lock_guard lock(mSelfMutex);
    const QList<QAction*> items = mMainMenu != nullptr ? mMainMenu->actions() : QList<QAction*>{};
    if (items.size() <= kWindowMenuPosition || items.at(kWindowMenuPosition)->menu() == nullptr) {
        return;
    }
    QMenu* window = items.at(kWindowMenuPosition)->menu();
    window->setTitle(menuText(kMenuWindow));
    const QList<QAction*> entries = window->actions();
    if (!entries.isEmpty()) {
        entries.at(0)->setText(menuText(kMenuMinimize));
    }
    if (entries.size() > 2) {
        entries.at(2)->setText(menuText(kMenuBringAllToFront));
    }
}

void QVViewController::awakeFromNib() {
    if (mInitialied) {
        return;
    }
    mInitialied = true;

    static_cast<FilledBox*>(mBackgroundBox)->setFillColor(kWindowBackground);
    static_cast<FilledBox*>(mSearchPanelBox)->setFillColor(kWindowBackground);
    {
        std::lock_guard lock(*mDeviceControlPanelListMutex);
        mDeviceControlPanelFreeList.clear();
        for (int slot = 0; slot < kPanelCount; ++slot) {
            QVDeviceControlPanel* panel = mDeviceControlPanel[static_cast<size_t>(slot)];
            panel->hide();
            panel->setIndex(slot);
            mDeviceControlPanelFreeList.push_back(panel);
        }
        mDeviceControlPanelCurrentList.clear();
    }

    mNoDeviceView->hide();
    mNoDeviceLabel->setText(kit::text("CANNOT_FIND_ANY_DEVICES"));

    mTextFieldSearch->textFieldPlaceholder()->setText(kit::text("SEARCH_WATERMARK"));
    mTextFieldSearch->setIsEnabled(true);
    mTextFieldSearch->setBtnClear(mBtnSearchCancel);
    mBtnSearchCancel->setImageForNormal(kit::namedImage("BtnSearchCancel"));
    mBtnSearchCancel->updateAppearance();
    mBtnSearchCancel->hide();

    mLabelNearbyNimbra->setText(kit::text("NEARBY_NIMBRA"));
    colorLabel(*mLabelNearbyNimbra, kNearbyLabelColor);

    const kit::ButtonImages connect = kit::namedButtonImages("BtnConnect");
    mBtnConnect->setImageForNormal(connect.normal);
    mBtnConnect->setImageForPressed(connect.pressed);
    mBtnConnect->setImageForDisabled(connect.disabled);
    mBtnConnect->updateAppearance();
    mBtnConnect->setEnabled(false);

    mBtnSettings->setImageForNormal(kit::namedImage("BtnSettings"));
    mBtnSettings->setImageForPressed(kit::namedImage("BtnSettingsPressed"));
    mBtnSettings->updateAppearance();
    mBtnSettings->setEnabled(true);

    mDeviceListViewController = std::make_unique<QVDeviceListViewController>(mCore);
    mDeviceListView = qobject_cast<QVDeviceListView*>(mDeviceListViewController->view());
    QWidget* listView = mDeviceListViewController->view();
    QWidget* root = mLoginDialog->parentWidget();
    listView->setParent(root);
    // The login dialog stays above the list; the other overlays come to the front when they are shown.
    listView->stackUnder(mLoginDialog);
    listView->show();

    addObservers(observers());
    // The login dialog is asked for by the device list model, which must hear it before the network is first seen.
    QVDeviceList::shared().observeLoginFlow();
    startNetworkMointor();
    removePreviousDmgFile();

    std::lock_guard lock(mSelfMutex);
    addObservers(shortcutObservers());
    if (mFlagsChangedEventMonitor == 0) {
        // Reads the flags under the lock and nothing more.
        mFlagsChangedEventMonitor =
            kit::KeyMonitor::addLocalMonitor(kit::KeyMonitor::FlagsChanged, [this](const QKeyEvent& event) {
                std::lock_guard flagsLock(mSelfMutex);
                (void)event.modifiers();
            });
    }
    if (mKeyDownEventMonitor == 0) {
        mKeyDownEventMonitor = kit::KeyMonitor::addLocalMonitor(
            kit::KeyMonitor::KeyDown, [this](const QKeyEvent& event) { keyDownMonitor(event); });
    }
    for (QVButton2* button : {mBtnConnect, mBtnSearchCancel, mBtnSettings}) {
        QObject::connect(button, &QVButton2::action, this, &QVViewController::btnAction);
    }
    updateQVDeviceControlPanelPosition();
}

const std::vector<QVViewController::Observer>& QVViewController::observers() {
    using C = QVViewController;
    static const std::vector<Observer> table{
        {UiNames::kNetworkAvailable, &C::notifictaionNetworkOn},
        {UiNames::kNoNetworkAvailable, &C::notifictaionNetworkOff},
        {UiNames::kDeviceControlPanelShow, &C::notifictaionQVDeviceControlPanelShow},
        {UiNames::kDeviceControlPanelHide, &C::notifictaionQVDeviceControlPanelHide},
        {UiNames::kShowLoading, &C::notifictaionShowLoading},
        {UiNames::kHideLoading, &C::notifictaionHideLoading},
        {Names::kShowDialog, &C::notifictaionShowDialog},
        {Names::kHideDialog, &C::notifictaionHideDialog},
        {UiNames::kShowLoginDialog, &C::notifictaionShowLoginDialog},
        {UiNames::kHideLoginDialog, &C::notifictaionHideLoginDialog},
        {Names::kContentSharing, &C::notifictaionContentSharing},
        {Names::kSearchToken, &C::notifictaionSearchToken},
        {Names::kSearchEnter, &C::notifictaionSearchReturn},
        {Names::kClientConnectionFailed, &C::clientConnectionFailed},
        {Names::kClientError, &C::clientError},
        {Names::kDeviceListChanged, &C::ignoredNotice},
        {Names::kChangeDeviceUID, &C::ignoredNotice},
        {Names::kUpdateDeviceName, &C::updateDeviceName},
        {Names::kUpdateDeviceVendorAndModel, &C::updateDeviceVendorAndModel},
        {Names::kUpdateDeviceCapabilities, &C::updateDeviceCapabilities},
        {Names::kDeviceStateChanged, &C::deviceStateChanged},
        {Names::kClientOpenStreamFailed, &C::clientOpenStreamFailed},
        {Names::kClientStreamOpened, &C::clientStreamOpened},
        {Names::kClientStreamClosed, &C::clientStreamClosed},
        {Names::kClientStreamStarted, &C::clientStreamStarted},
        {Names::kClientStartStreamFailed, &C::clientStartStreamFailed},
        {Names::kClientStreamStopped, &C::clientStreamStopped},
        {Names::kClientStreamPaused, &C::clientStreamPaused},
        {Names::kClientStreamResumed, &C::clientStreamResumed},
        {Names::kDeviceStreamLayoutChanged, &C::deviceStreamLayoutChanged},
        {Names::kDeviceBookmarked, &C::deviceBookmarked},
        {Names::kDeviceMuted, &C::deviceMuted},
        {Names::kDeviceUnmuted, &C::deviceUnmuted},
        {Names::kDeviceLocked, &C::deviceLocked},
        {Names::kDeviceUnlocked, &C::deviceUnlocked},
        {Names::kDeviceRemoteViewEnabled, &C::deviceRemoteViewEnabled},
        {Names::kKickOut, &C::kickOut},
        {Names::kShowRemoteViewWindow, &C::notifictaionShowRemoteView},
        {Names::kSwitchContentToDefault, &C::ignoredNotice},
        {Names::kSwitchContentToDefaultFailed, &C::ignoredNotice},
        {Names::kForwardMessage, &C::notifictaionForwardMessage},
        {Names::kEventQuene, &C::notifyNextEvent},
        {"CaptureThumbnail", &C::notifictaionCpatureThumbnail},
        {Names::kNoScreenRecordPermission, &C::notifictaionNoRecordPermission},
    };
    return table;
}

const std::vector<QVViewController::Observer>& QVViewController::shortcutObservers() {
    using C = QVViewController;
    static const std::vector<Observer> table{
        {Names::kShortcutCommandQ, &C::shortcutCommandQ},
        {Names::kShortcutCommandMinus, &C::shortcutCommandMinus},
        {Names::kShortcutCommandM, &C::shortcutCommandM},
        {Names::kShortcutCommandH, &C::shortcutCommandH},
        {Names::kShortcutOptionCommandH, &C::shortcutOptionCommandH},
    };
    return table;
}

void QVViewController::addObservers(const std::vector<Observer>& table) {
    for (const Observer& observer : table) {
        platform::NotificationCenter::defaultCenter().removeObserver(this, observer.name);
        reAddObserver(
            this,
            [this, handler = observer.handler](const platform::Notification& notice) { (this->*handler)(notice); },
            observer.name);
    }
}

void QVViewController::setNetworkAvailable(bool available) {
    if (available == mNetworkAvailable) {
        return;
    }
    mNetworkAvailable = available;
    postNotificationNamed(available ? UiNames::kNetworkAvailable : UiNames::kNoNetworkAvailable);
    mCore->setNetworkAvailable(available);
}

void QVViewController::startNetworkMointor() {
    if (!mNetworkMonitor) {
        mNetworkMonitor = std::make_unique<NetworkMonitor>([this](bool available) { setNetworkAvailable(available); });
    }
    mNetworkMonitor->startNetworkMointor();
}

void QVViewController::stopNetworkMointor() {
    if (mNetworkMonitor) {
        mNetworkMonitor->stopNetworkMointor();
        mNetworkMonitor->clearNetworkAvailable();
    }
}

void QVViewController::onMain(std::function<void(QVViewController&)> work) {
    QPointer<QVViewController> self(this);
    dispatchMainAsync([self, work = std::move(work)] {
        if (self) {
            work(*self);
        }
    });
}

std::vector<std::vector<std::string>> QVViewController::action() const {
    std::lock_guard lock(mActionMutex);
    std::vector<std::vector<std::string>> entries;
    for (const ActionEntry& entry : mAction) {
        entries.push_back(*entry);
    }
    return entries;
}
