#include "app/core/SimplePingHelper.h"

#include <ctime>

namespace {

constexpr const char* kMarker = "啊啊啊啊啊 ";
constexpr const char* kSendFailedMarker = "啊啊啊啊啊  ";

} // namespace

SimplePingHelper::SimplePingHelper(std::FILE* output) : mOutput(output) {}

SimplePingHelper::~SimplePingHelper() = default;

void SimplePingHelper::pingAddress(const std::string& address, std::function<void(bool)> completion,
                                   std::optional<platform::net::IcmpSocket::Kind> socketKind) {
    pinger.reset();
    mIpAddr = address;
    mCompletion = std::move(completion);
    pinger = std::make_unique<IcmpEcho>(address, socketKind);
    pinger->setDelegate(this);
    pinger->start();
}

void SimplePingHelper::didStartWithAddress(IcmpEcho& /*echo*/, const std::string& /*address*/) {
    if (pinger) {
        pinger->sendPing();
    }
}

void SimplePingHelper::didFailWithError(IcmpEcho& /*echo*/, const platform::net::Error& error) {
    debugLine(kMarker, " didFailWithError: ", " \nerror:" + error.description);
    finish(false);
}

void SimplePingHelper::didSendPacket(IcmpEcho& /*echo*/, uint16_t /*sequenceNumber*/) {
    debugLine(kMarker, " didSendPacket: ");
}

void SimplePingHelper::didFailToSendPacket(IcmpEcho& /*echo*/, uint16_t /*sequenceNumber*/,
                                           const platform::net::Error& /*error*/) {
    debugLine(kSendFailedMarker, "didFailToSendPacket: ");
    finish(false);
}

void SimplePingHelper::didReceivePingResponsePacket(IcmpEcho& /*echo*/, uint16_t /*sequenceNumber*/) {
    debugLine(kMarker, " didReceivePingResponsePacket: ");
    finish(true);
}

void SimplePingHelper::didReceiveUnexpectedPacket(IcmpEcho& /*echo*/) {
    debugLine(kMarker, " didReceiveUnexpectedPacket: ");
    finish(false);
}

void SimplePingHelper::finish(bool result) {
    mAbleToPing = result;
    if (pinger) {
        pinger->stop();
        pinger.reset();
    }
    if (mCompletion) {
        mCompletion(result);
    }
}

void SimplePingHelper::debugLine(const char* marker, const char* label, const std::string& tail) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char time[32] = {};
    std::strftime(time, sizeof(time), kDatePattern, &local);
    std::fprintf(mOutput, "%s%s%s%s%s\n", marker, time, label, mIpAddr.c_str(), tail.c_str());
    std::fflush(mOutput);
}
