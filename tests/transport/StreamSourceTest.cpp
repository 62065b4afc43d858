#include "source/transport/DataSource.h"
#include "source/transport/Source.h"

#include "source/Utils/ErrorCode.h"
#include "tests/support/CapturedFaults.h"

#include <gtest/gtest.h>

#include <syslog.h>

namespace {

using testsupport::CapturedFaults;

enum Operation { kStart, kStop, kPause, kResume };

// The play-state table both source classes share: {operation, from, to, result}.
struct Row {
    Operation operation;
    uint32_t from;
    uint32_t to;
    int result;
};
const Row kTable[] = {
    {kStart, 0, 0, -997},  {kStart, 1, 2, 0},    {kStart, 2, 2, 0},  {kStart, 3, 2, 0},
    {kStop, 0, 0, -997},   {kStop, 1, 1, 0},     {kStop, 2, 1, 0},   {kStop, 3, 1, 0},
    {kPause, 0, 0, -997},  {kPause, 1, 1, -985}, {kPause, 2, 3, 0},  {kPause, 3, 3, 0},
    {kResume, 0, 0, -997}, {kResume, 1, 2, 0},   {kResume, 2, 2, 0}, {kResume, 3, 2, 0},
};

template <typename S> int apply(S& source, Operation operation) {
    switch (operation) {
    case kStart:
        return source.start();
    case kStop:
        return source.stop();
    case kPause:
        return source.pause();
    case kResume:
        return source.resume();
    }
    return 0;
}

// Brings an opened (or, for 0, a closed) source into a state with the operations themselves.
template <typename S> void bringTo(S& source, uint32_t state) {
    if (state == 0) {
        source.close();
        return;
    }
    ASSERT_EQ(source.start(), 0);
    if (state == 1) {
        ASSERT_EQ(source.stop(), 0);
    } else if (state == 3) {
        ASSERT_EQ(source.pause(), 0);
    }
    ASSERT_EQ(source.getState(), state);
}

class Target : public PLX::Source::KeyFrameTarget {
public:
    int reqKeyFrame(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth, uint32_t fifth) override {
        values = {first, second, third, fourth, fifth};
        return 17;
    }
    std::vector<uint32_t> values;
};

class Listener : public PLX::DataSource::Listener {
public:
    void onDataSourceError(PLX::DataSource*, int) override {}
};

TEST(DataSource, PlayStatesListenersAndFormat) {
    for (const Row& row : kTable) {
        PLX::DataSource source;
        PLX::DataSource::Config config;
        ASSERT_EQ(source.open(&config, false), 0);
        bringTo(source, row.from);
        EXPECT_EQ(apply(source, row.operation), row.result) << row.operation << " from " << row.from;
        EXPECT_EQ(source.getState(), row.to) << row.operation << " from " << row.from;
    }

    PLX::DataSource source;
    EXPECT_TRUE(source.isMuted());
    EXPECT_EQ(source.getFormatFirst(), PLX::DataSource::kNoFormat);
    EXPECT_EQ(source.open(nullptr, false), PLX::eErrorCodeInvalid);
    PLX::DataSource::Config config;
    config.formatPair[0] = 44100;
    config.formatPair[1] = 2;
    config.formatValue = 16;
    ASSERT_EQ(source.open(&config, false), 0);
    EXPECT_EQ(source.open(&config, false), PLX::eErrorCodeBusy);
    EXPECT_FALSE(source.isMuted());
    EXPECT_EQ(source.getFormatFirst(), 44100u);
    EXPECT_EQ(source.getFormatSecond(), 2u);
    EXPECT_EQ(source.getFormatValue(), 16u);
    EXPECT_EQ(source.setFormatPair(48000, 1), 0);
    EXPECT_EQ(source.getFormatFirst(), 48000u);
    EXPECT_EQ(source.reqKeyFrame(), 0);

    Listener a;
    Listener b;
    EXPECT_EQ(source.addListener(nullptr), PLX::eErrorCodeInvalid);
    EXPECT_EQ(source.addListener(&a), 0);
    EXPECT_EQ(source.addListener(&a), PLX::eErrorCodeExist);
    EXPECT_EQ(source.addListener(&b), 0);
    source.removeListener(nullptr);
    source.removeListener(&a);
    EXPECT_EQ(source.getListenerCount(), 1u);
    EXPECT_EQ(source.addListener(&a), 0);
    source.close();
    EXPECT_EQ(source.getListenerCount(), 0u);
    EXPECT_EQ(source.getState(), 0u);
    EXPECT_EQ(source.getFormatValue(), PLX::DataSource::kNoFormat);
}

TEST(Source, PlayStatesAndKeyFrames) {
    int owner = 0;
    for (const Row& row : kTable) {
        PLX::Source source;
        PLX::Source::Config config;
        config.owner = &owner;
        ASSERT_EQ(source.open(&config), 0);
        bringTo(source, row.from);
        EXPECT_EQ(apply(source, row.operation), row.result) << row.operation << " from " << row.from;
        EXPECT_EQ(source.getState(), row.to) << row.operation << " from " << row.from;
    }

    PLX::Source source;
    PLX::Source::Config config;
    EXPECT_EQ(source.open(nullptr), PLX::eErrorCodeInvalid);
    EXPECT_EQ(source.open(&config), PLX::eErrorCodeInvalid); // no owner
    config.owner = &owner;
    config.clientId = 12;
    config.streamId = 34;
    config.formatValue = 30;
    ASSERT_EQ(source.open(&config), 0);
    EXPECT_EQ(source.open(&config), PLX::eErrorCodeBusy);
    EXPECT_TRUE(source.isMuted());
    EXPECT_FALSE(source.hasKeyFrameTarget());
    EXPECT_EQ(source.reqKeyFrame(1, 2, 3, 4, 5), PLX::eErrorCodeFault);
    EXPECT_EQ(source.getSourceClientId(), 12u);
    EXPECT_EQ(source.getSourceStreamId(), 34u);
    EXPECT_EQ(source.getFormatValue(), 30u);
    EXPECT_EQ(source.unmute(), 0);
    EXPECT_FALSE(source.isMuted());

    source.close();
    EXPECT_EQ(source.getSourceClientId(), PLX::Source::kNone);
    EXPECT_EQ(source.getFormatValue(), PLX::Source::kNone);
    EXPECT_TRUE(source.isMuted());
    Target target;
    config.keyFrameTarget = &target;
    ASSERT_EQ(source.open(&config), 0);
    EXPECT_TRUE(source.hasKeyFrameTarget());
    EXPECT_EQ(source.reqKeyFrame(1, 2, 3, 4, 5), 17);
    EXPECT_EQ(target.values, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
}

TEST(Source, DataSourceErrorsBecomeFaultLines) {
    CapturedFaults faults;
    int owner = 0;
    PLX::Source source;
    PLX::Source::Config config;
    config.owner = &owner;
    config.clientId = 5;
    config.streamId = 6;
    ASSERT_EQ(source.open(&config), 0);
    PLX::DataSource data;
    source.onDataSourceError(&data, -988);
    EXPECT_EQ(faults.lines(), (std::vector<std::string>{"[E] SOURCE #5-6: DATA SOURCE ERROR: -988\n"}));
    EXPECT_EQ(faults.priorities(), (std::vector<int>{LOG_ERR}));
}

} // namespace
