#include "app/core/StreamRegistry.h"

#include "source/session/RG.h"

#include <atomic>

namespace {

std::atomic<StreamRegistry*> gRegistry{nullptr};

} // namespace

StreamRegistry* StreamRegistry::start(PLX::RG* rg) {
    if (StreamRegistry* running = gRegistry.load(std::memory_order_acquire)) {
        return running;
    }
    auto* registry = new StreamRegistry(rg);
    gRegistry.store(registry, std::memory_order_release);
    return registry;
}

// The bridges have ended: nothing reports a stream any more. Sources still listed are released like closed ones.
void StreamRegistry::stop() {
    StreamRegistry* registry = gRegistry.exchange(nullptr, std::memory_order_acq_rel);
    if (registry == nullptr) {
        return;
    }
    std::map<std::string, std::shared_ptr<StreamSource>> sources;
    {
        auto lock = registry->mRg->lockTables();
        sources.swap(registry->mSources);
        registry->mRg->mOpenedStreams.clear();
        registry->mRg->mStreamTypes.clear();
        registry->mRg->mStreamUCIDs.clear();
        registry->mRg->mClientStreamIds.clear();
    }
    for (auto& [key, source] : sources) {
        source->stop();
        registry->releaseSource(std::move(source), false);
    }
    delete registry;
}

StreamRegistry* StreamRegistry::SharedInstance() {
    return gRegistry.load(std::memory_order_acquire);
}

StreamRegistry::StreamRegistry(PLX::RG* rg) : mRg(rg) {}

void StreamRegistry::setSourceProvider(StreamSourceProvider* provider) {
    auto lock = mRg->lockTables();
    mProvider = provider;
}

StreamSourceProvider* StreamRegistry::sourceProvider() const {
    auto lock = mRg->lockTables();
    return mProvider;
}

StreamSourceProvider::Size StreamRegistry::getStreamSize() const {
    StreamSourceProvider* provider = sourceProvider();
    return provider != nullptr ? provider->getStreamSize() : StreamSourceProvider::Size{};
}

bool StreamRegistry::insertStream(uint32_t streamId, PLX::Stream* stream, int32_t type, uint32_t ucid) {
    auto lock = mRg->lockTables();
    if (mRg->mOpenedStreams.count(streamId) != 0) {
        return false;
    }
    mRg->mOpenedStreams.emplace(streamId, stream);
    mRg->mStreamTypes.emplace(streamId, type);
    mRg->mStreamUCIDs.emplace(streamId, ucid);
    mRg->mClientStreamIds.emplace(ucid, streamId);
    return true;
}

StreamRegistry::Closed StreamRegistry::takeStream(uint32_t streamId) {
    Closed closed;
    auto lock = mRg->lockTables();
    if (const auto type = mRg->mStreamTypes.find(streamId); type != mRg->mStreamTypes.end()) {
        closed.type = type->second;
        mRg->mStreamTypes.erase(type);
    }
    if (const auto owner = mRg->mStreamUCIDs.find(streamId); owner != mRg->mStreamUCIDs.end()) {
        closed.owner = owner->second;
        mRg->mStreamUCIDs.erase(owner);
        // Another stream of the same session (the remote view) keeps the projection's entry.
        const auto screen = mRg->mClientStreamIds.find(closed.owner);
        if (screen != mRg->mClientStreamIds.end() && screen->second == streamId) {
            mRg->mClientStreamIds.erase(screen);
        }
    }
    mRg->mOpenedStreams.erase(streamId);
    if (closed.type == 1) {
        if (const auto found = mSources.find(keyOf(streamId)); found != mSources.end()) {
            closed.source = std::move(found->second);
            mSources.erase(found);
            closed.keepAudio = !mSources.empty();
        }
    }
    return closed;
}

std::vector<uint32_t> StreamRegistry::streamsOf(uint32_t ucid, int32_t type) const {
    std::vector<uint32_t> streams;
    auto lock = mRg->lockTables();
    for (const auto& [streamId, owner] : mRg->mStreamUCIDs) {
        const auto found = mRg->mStreamTypes.find(streamId);
        if (owner == ucid && found != mRg->mStreamTypes.end() && found->second == type) {
            streams.push_back(streamId);
        }
    }
    return streams;
}

int32_t StreamRegistry::streamType(uint32_t streamId) const {
    auto lock = mRg->lockTables();
    const auto found = mRg->mStreamTypes.find(streamId);
    return found != mRg->mStreamTypes.end() ? found->second : 0;
}

uint32_t StreamRegistry::streamOwner(uint32_t streamId) const {
    auto lock = mRg->lockTables();
    const auto found = mRg->mStreamUCIDs.find(streamId);
    return found != mRg->mStreamUCIDs.end() ? found->second : kNoUCID;
}

void StreamRegistry::addSource(uint32_t streamId, std::shared_ptr<StreamSource> source) {
    auto lock = mRg->lockTables();
    mSources.emplace(keyOf(streamId), std::move(source));
}

std::shared_ptr<StreamSource> StreamRegistry::source(uint32_t streamId) const {
    auto lock = mRg->lockTables();
    const auto found = mSources.find(keyOf(streamId));
    return found != mSources.end() ? found->second : nullptr;
}

std::shared_ptr<StreamSource> StreamRegistry::takeSource(uint32_t streamId) {
    auto lock = mRg->lockTables();
    const auto found = mSources.find(keyOf(streamId));
    if (found == mSources.end()) {
        return nullptr;
    }
    std::shared_ptr<StreamSource> taken = std::move(found->second);
    mSources.erase(found);
    return taken;
}

size_t StreamRegistry::sourceCount() const {
    auto lock = mRg->lockTables();
    return mSources.size();
}

void StreamRegistry::releaseSource(std::shared_ptr<StreamSource> source, bool keepAudio) {
    if (!source) {
        return;
    }
    if (StreamSourceProvider* provider = sourceProvider()) {
        provider->releaseSource(std::move(source), keepAudio);
    }
}

std::string StreamRegistry::keyOf(uint32_t streamId) {
    return std::to_string(static_cast<int32_t>(streamId));
}
