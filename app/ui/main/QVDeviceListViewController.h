#pragma once

#include "app/ui/kit/ViewController.h"
#include "app/ui/main/QVDeviceCellView.h"
#include "app/ui/main/QVDeviceListView.h"
#include "app/ui/main/QVDeviceTableView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <set>
#include <string>
#include <vector>

// The controller of the main window's device list: it copies the core's list of receivers that are not connected
// (in the core's order), narrows it by the search text, hands one record to each row and fills the row. A receiver
// whose last connection attempt failed (for a reason the main window does not report itself) is greyed until the
// list next changes.
//
// It observes "DeviceListChanged", "SearchToken" and "ClientConnectionFailed" while its view is shown; every change
// of its state and of the table runs on the GUI thread, in the order the notices came, and is dropped once the
// controller is gone.
class QVDeviceListViewController : public kit::ViewController, private QVDeviceTableView::DataSource {
    Q_OBJECT
public:
    static constexpr const char* kIdentifier = "QVDeviceListViewController";
    static constexpr double kRowHeight = 44.0;

    // What the list asks of the application core, besides what its rows ask.
    class Core : public QVDeviceCellView::Core {
    public:
        // The receivers that are not connected: bookmarked ones first, then the others, each group by name.
        virtual std::vector<platform::Dictionary> getDeviceList() = 0;
        // The window text of a core device state; empty for none.
        virtual std::string ToStateString(int32_t state) = 0;
    };

    explicit QVDeviceListViewController(std::shared_ptr<Core> core, QObject* parent = nullptr);
    ~QVDeviceListViewController() override;

    QVDeviceListView* contentView() const { return mContentView; }

    const std::vector<platform::Dictionary>& deviceList() const { return mDeviceList; }
    const std::vector<platform::Dictionary>& searchedDeviceList() const { return mSearchedDeviceList; }
    const QString& searchToken() const { return mSearchToken; }
    const std::set<std::string>& invalidBookmarkedUIDSet() const { return mInvalidBookmarkedUIDSet; }

    // Reloads from the core on the main queue (as a change of the core's list does).
    void scheduleReload();
    // Whether the rows offer to connect: not while the program is connected to as many receivers as it can be.
    bool connectAllowed() const { return mConnectAllowed; }
    void setConnectAllowed(bool allowed);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewDidDisappear() override;

private:
    int numberOfRowsInTableView(QVDeviceTableView& table) override;
    double heightOfRow(QVDeviceTableView& table, int row) override;
    std::optional<platform::Dictionary> objectValue(QVDeviceTableView& table, const QString* column, int row) override;
    QVDeviceCellView* viewForRow(QVDeviceTableView& table, const QString* column, int row) override;

    void addObservers();
    void removeObservers();
    void reload();
    void filter();
    void notificationSearchToken(const platform::Notification& notice);
    void notificationConnectionFailed(const platform::Notification& notice);

    std::shared_ptr<Core> mCore;
    QPointer<QVDeviceListView> mContentView;
    std::vector<platform::Dictionary> mDeviceList;
    std::vector<platform::Dictionary> mSearchedDeviceList;
    QString mSearchToken;
    std::set<std::string> mInvalidBookmarkedUIDSet;
    bool mConnectAllowed = true;
};
