#pragma once

// The set-up window roads share when they drive the whole core against a receiver in another process: a private
// sound server holding the user's speakers and the loopback device, test_receiver, and the core started with the
// broadcast finder off (the road connects by address) under the display name "Alice".

#include "app/core/QV.h"
#include "app/ui/kit/Texts.h"
#include "source/Utils/CentralStore.h"
#include "source/session/CentralStoreKeys.h"
#include "tests/support/PulseServer.h"
#include "tests/support/TestReceiverProcess.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace uitest {

inline void startCoreBesideReceiver(std::unique_ptr<testsupport::PulseServer>& pulse,
                                    testsupport::TestReceiverProcess& receiver, QV*& facade) {
    QCoreApplication::setApplicationName("Nimbra");
    std::string error;
    pulse = testsupport::PulseServer::start({.sinks = {"Speakers", "BlackHole2ch_UID"}}, error);
    ASSERT_TRUE(pulse) << error;
    pulse->makeDefault();
    ASSERT_TRUE(receiver.start({})) << receiver.output();
    PLX::CentralStore::getInstance()->setBool(PLX::kKeyDeviceFinderBroadcastOpen, false, true);
    kit::installWindowTexts();
    facade = QV::start();
    ASSERT_NE(facade, nullptr);
    facade->setDisplayName("Alice");
}

} // namespace uitest
