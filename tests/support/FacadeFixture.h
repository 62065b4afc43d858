#pragma once

#include "app/core/QV.h"
#include "app/core/QV_StreamManagerDelegate.h"
#include "source/Utils/CentralStore.h"
#include "source/session/CentralStoreKeys.h"
#include "source/session/RG.h"
#include "source/transport/StreamManager.h"
#include "tests/core/CoreTestHome.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace testsupport {

// A test of the started facade, with the discovery broadcasts off so that nothing but what the test enters is found.
class FacadeFixture : public ::testing::Test {
protected:
    // Starts the facade; `standIn`, when given, answers the stream manager in place of the application. A fatal
    // failure when the facade does not start: call it under ASSERT_NO_FATAL_FAILURE.
    void startFacade(PLX::StreamManager::Delegate* standIn = nullptr) {
        PLX::CentralStore::getInstance()->setBool(PLX::kKeyDeviceFinderBroadcastOpen, false, true);
        QV_StreamManagerDelegate::setStandInForTesting(standIn);
        facade = QV::start();
        ASSERT_NE(facade, nullptr);
        rg = facade->getRG();
    }
    // Stops the facade and undoes what startFacade set.
    void stopFacade() {
        QV::stop();
        QV_StreamManagerDelegate::setStandInForTesting(nullptr);
        PLX::CentralStore::getInstance()->removeKeyValue(PLX::kKeyDeviceFinderBroadcastOpen);
    }

    // Empties the core's Documents folder, so that what one test left there never reaches the next.
    static void emptyDocuments() {
        for (const auto& entry : std::filesystem::directory_iterator(coretest::CoreTestHome::documents())) {
            std::filesystem::remove_all(entry.path());
        }
    }

    QV* facade = nullptr;
    PLX::RG* rg = nullptr;
};

} // namespace testsupport
