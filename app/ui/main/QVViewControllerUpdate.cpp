// The main window's share of the update: the first version answer marks the settings button when it offers a newer
// release, and the window then leaves the update listeners.

#include "app/ui/main/QVViewController.h"

#include "app/ui/kit/Images.h"
#include "app/ui/main/DispatchHelpers.h"
#include "app/ui/main/QVButton2.h"
#include "app/ui/main/QVDeviceList.h"

#include <QPointer>

#include <memory>

// The controller's end of the update client's events: it lives apart from the controller, so the model may hold it
// on any thread, and reaches the controller on the main queue only while it exists.
class MainWindowUpdateListener : public OTAUpdaterListener,
                                 public std::enable_shared_from_this<MainWindowUpdateListener> {
public:
    explicit MainWindowUpdateListener(QVViewController* controller) : mController(controller) {}

    void onOTAUpdaterError(const platform::net::Error&) override { leave(); }
    void onOTAUpdaterGotVersionInformation(const platform::Dictionary&) override {
        if (QVDeviceList::shared().otaVersionCheckResult() > 0) {
            QPointer<QVViewController> controller = mController;
            dispatchMainAsync([controller] {
                if (controller && controller->btnSettings() != nullptr) {
                    controller->btnSettings()->setImageForNormal(kit::namedImage("BtnSettings2"));
                    controller->btnSettings()->setImageForPressed(kit::namedImage("BtnSettingsPressed2"));
                    controller->btnSettings()->updateAppearance();
                }
            });
        }
        leave();
    }
    void onOTAUpdaterDownloadBegin(int32_t) override {}
    void onOTAUpdaterDownloading(int32_t) override {}
    void onOTAUpdaterDownloadEnd(const platform::Bytes&) override {}

private:
    // Never inside the model's call, which may hold its listener lock; the block keeps this listener until it ran.
    void leave() {
        dispatchGlobalAsync([self = shared_from_this()] { QVDeviceList::shared().removeOTAListener(self.get()); });
    }
    QPointer<QVViewController> mController;
};

std::shared_ptr<OTAUpdaterListener> QVViewController::updateListener() {
    if (mUpdateListener == nullptr) {
        mUpdateListener = std::make_shared<MainWindowUpdateListener>(this);
    }
    return mUpdateListener;
}
