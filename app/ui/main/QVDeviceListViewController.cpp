#include "app/ui/main/QVDeviceListViewController.h"

#include "app/core/QVDeviceDictionaryKeys.h"
#include "app/core/QVNotificationNames.h"
#include "app/ui/kit/MainThreadNotices.h"
#include "app/ui/main/DeviceRecordFields.h"
#include "app/ui/main/DispatchHelpers.h"
#include "source/Utils/ErrorCode.h"

namespace {

namespace Keys = QVDeviceDictionaryKeys;
namespace Names = QVNotificationNames;

// Besides a busy receiver and a full registry, the one failure the main window reports with its own warning: a
// receiver the library refuses before connecting (PLX::Client's refused-port code).
constexpr int64_t kErrorRefusedDevice = -4898;

const QColor kTableBackground(241, 241, 241);

} // namespace

QVDeviceListViewController::QVDeviceListViewController(std::shared_ptr<Core> core, QObject* parent)
    : kit::ViewController(parent), mCore(std::move(core)) {}

QVDeviceListViewController::~QVDeviceListViewController() {
    removeObservers();
    if (mContentView) {
        mContentView->tableView()->setDataSource(nullptr);
    }
}

QWidget* QVDeviceListViewController::loadView() {
    auto* view = new QVDeviceListView;
    mContentView = view;
    view->tableView()->registerMaker(QVDeviceCellView::kIdentifier, [this](QWidget* parent) {
        auto* cell = new QVDeviceCellView(mCore, parent);
        cell->awakeFromNib();
        return cell;
    });
    return view;
}

void QVDeviceListViewController::viewDidLoad() {
    mContentView->setAutoFillBackground(false);
    mContentView->setAttribute(Qt::WA_TranslucentBackground);
    QPalette palette = mContentView->tableView()->palette();
    palette.setColor(QPalette::Window, kTableBackground);
    mContentView->tableView()->setPalette(palette);
    mContentView->tableView()->setAutoFillBackground(true);
}

void QVDeviceListViewController::viewWillAppear() {
    removeObservers();
    addObservers();
    mContentView->tableView()->setDataSource(this);
}

void QVDeviceListViewController::viewDidAppear() {
    scheduleReload();
}

void QVDeviceListViewController::viewDidDisappear() {
    removeObservers();
    if (mContentView) {
        mContentView->tableView()->setDataSource(nullptr);
    }
}

void QVDeviceListViewController::addObservers() {
    kit::observeOnMainThread(this, Names::kDeviceListChanged, [this](const platform::Notification&) { reload(); });
    kit::observeOnMainThread(this, Names::kSearchToken,
                             [this](const platform::Notification& notice) { notificationSearchToken(notice); });
    kit::observeOnMainThread(this, Names::kClientConnectionFailed,
                             [this](const platform::Notification& notice) { notificationConnectionFailed(notice); });
}

void QVDeviceListViewController::removeObservers() {
    for (const char* name : {Names::kDeviceListChanged, Names::kSearchToken, Names::kClientConnectionFailed}) {
        kit::stopObservingOnMainThread(this, name);
    }
}

void QVDeviceListViewController::scheduleReload() {
    QPointer<QVDeviceListViewController> self(this);
    dispatchMainAsync([self] {
        if (self) {
            self->reload();
        }
    });
}

void QVDeviceListViewController::setConnectAllowed(bool allowed) {
    mConnectAllowed = allowed;
    if (!mContentView) {
        return;
    }
    QVDeviceTableView* table = mContentView->tableView();
    for (int row = 0; row < table->numberOfRows(); ++row) {
        if (QVDeviceCellView* cell = table->viewAtRow(row); cell != nullptr) {
            cell->setConnectAllowed(allowed);
        }
    }
}

void QVDeviceListViewController::reload() {
    mDeviceList = mCore->getDeviceList();
    filter();
    mInvalidBookmarkedUIDSet.clear();
    if (mContentView) {
        mContentView->tableView()->reloadData();
    }
}

void QVDeviceListViewController::filter() {
    mSearchedDeviceList.clear();
    if (mSearchToken.isEmpty()) {
        mSearchedDeviceList = mDeviceList;
        return;
    }
    // A record without a name or an address is matched by what it has; the records after it are still examined.
    for (const platform::Dictionary& record : mDeviceList) {
        bool matches = false;
        for (const char* key : {Keys::kKeyName, Keys::kKeyIP}) {
            if (const std::string* text = record.getString(key); text != nullptr) {
                matches = matches || QString::fromStdString(*text).contains(mSearchToken, Qt::CaseInsensitive);
            }
        }
        if (matches) {
            mSearchedDeviceList.push_back(record);
        }
    }
}

void QVDeviceListViewController::notificationSearchToken(const platform::Notification& notice) {
    const std::string* token = notice.userInfo.getString(Names::kKeyToken);
    if (token == nullptr) {
        return;
    }
    mSearchToken = QString::fromStdString(*token);
    filter();
    if (mContentView) {
        mContentView->tableView()->reloadData();
    }
}

void QVDeviceListViewController::notificationConnectionFailed(const platform::Notification& notice) {
    const std::string* uid = notice.userInfo.getString(Names::kKeyUID);
    const platform::Value* error = notice.userInfo.find(Names::kKeyError);
    const std::optional<int64_t> code = error != nullptr ? error->numberAsInt() : std::nullopt;
    if (uid == nullptr || !code || *code == PLX::eErrorCodeBusy || *code == PLX::eErrorCodeIsFull ||
        *code == kErrorRefusedDevice) {
        return;
    }
    mInvalidBookmarkedUIDSet.insert(*uid);
    if (mContentView) {
        mContentView->tableView()->reloadData();
    }
}

int QVDeviceListViewController::numberOfRowsInTableView(QVDeviceTableView&) {
    return static_cast<int>(mSearchedDeviceList.size());
}

double QVDeviceListViewController::heightOfRow(QVDeviceTableView&, int) {
    return kRowHeight;
}

std::optional<platform::Dictionary> QVDeviceListViewController::objectValue(QVDeviceTableView&, const QString* column,
                                                                            int row) {
    if (column == nullptr || *column != QVDeviceTableView::kColumnIdentifier || row < 0 ||
        row >= static_cast<int>(mSearchedDeviceList.size())) {
        return std::nullopt;
    }
    return mSearchedDeviceList[static_cast<size_t>(row)];
}

QVDeviceCellView* QVDeviceListViewController::viewForRow(QVDeviceTableView& table, const QString* column, int row) {
    if (column == nullptr || *column != QVDeviceTableView::kColumnIdentifier || row < 0 ||
        row >= static_cast<int>(mSearchedDeviceList.size())) {
        return nullptr;
    }
    const platform::Dictionary& record = mSearchedDeviceList[static_cast<size_t>(row)];
    const std::string* uid = record.getString(Keys::kKeyUID);
    const std::optional<int64_t> state = recordNumber(record, Keys::kKeyState);
    const std::string* name = record.getString(Keys::kKeyName);
    const std::optional<int64_t> bookmarked = recordNumber(record, Keys::kKeyBookmarked);
    if (uid == nullptr || !state || name == nullptr || !bookmarked) {
        return nullptr;
    }
    QVDeviceCellView* cell = table.makeView(QVDeviceCellView::kIdentifier);
    if (cell == nullptr) {
        return nullptr;
    }
    cell->deviceNameLabel()->setText(QString::fromStdString(*name));
    cell->deviceStateLabel()->setText(QString::fromStdString(mCore->ToStateString(static_cast<int32_t>(*state))));
    cell->setBookmarked(*bookmarked != 0);
    cell->setSearchToken(mSearchToken);
    cell->setEnableDevice(mInvalidBookmarkedUIDSet.count(*uid) == 0);
    cell->setConnectAllowed(mConnectAllowed);
    return cell;
}
