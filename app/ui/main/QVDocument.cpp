#include "app/ui/main/QVDocument.h"

#include "app/core/QV.h"
#include "app/core/QuickJoinDocument.h"
#include "app/ui/main/DispatchHelpers.h"
#include "app/ui/main/UINotifications.h"

#include <string_view>

namespace {

constexpr int kInformationLevel = 7;
constexpr int32_t kCloseDelaySeconds = 1;

} // namespace

std::shared_ptr<QVDocument> QVDocument::make() {
    return std::shared_ptr<QVDocument>(new QVDocument());
}

bool QVDocument::readFromData(const std::vector<uint8_t>& data, const std::string& typeName) {
    QV* facade = QV::SharedInstance();
    if (facade != nullptr) {
        facade->log(kInformationLevel, "OPEN NTD: " + typeName);
    }
    const QuickJoinDocument::Reading reading =
        QuickJoinDocument::read(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (reading.dump && facade != nullptr) {
        facade->log(kInformationLevel, "NTD: " + *reading.dump);
    }
    if (!reading.good()) {
        if (facade != nullptr) {
            facade->logError(reading.error);
        }
        showNtdFormatError();
        closeLater();
        return true;
    }
    std::shared_ptr<QVDocument> self = shared_from_this();
    dispatchMainAfterSeconds(kCloseDelaySeconds, [self, address = reading.address] {
        if (QV* core = QV::SharedInstance()) {
            core->postNotificationHideDialog();
            core->logOp(kQuickLinkOperation, address);
            core->postNotificationSearchEnter(address);
        }
        self->close();
    });
    return true;
}

void QVDocument::close() {
    if (mClosed) {
        return;
    }
    mClosed = true;
    if (QV* facade = QV::SharedInstance()) {
        facade->log(kInformationLevel, "CLOSE NTD.");
    }
}

int QVDocument::isIPv4Address(const std::string& text) {
    return QuickJoinDocument::isIPv4Address(text);
}

void QVDocument::closeLater() {
    std::shared_ptr<QVDocument> self = shared_from_this();
    dispatchMainAfterSeconds(kCloseDelaySeconds, [self] { self->close(); });
}
