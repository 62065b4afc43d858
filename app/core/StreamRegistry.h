#pragma once

#include "app/core/StreamSource.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace PLX {
class RG;
class Stream;
} // namespace PLX

// The streams the application has opened towards receivers and the media sources that feed them. The registry's
// stream tables (SID to stream, type and owning UCID; UCID to its screen stream) and the source list (SID in
// decimal to source) change together, under the registry's table lock, so a reader never sees a stream without
// its type or a source without its stream.
//
// Closing is take-and-erase: the first of the reports of a closed stream (the session's will-be-closed and
// closed, the stream manager's closed) takes the entries and the source out in one step, and the later ones find
// nothing, so a source is stopped and released exactly once. Stopping, releasing and notices are left to the
// caller, after the lock is released. The stream pointers kept here are never followed: the stream manager deletes
// a stream only after its listener has erased it, and what the bridges need of a stream (type, owner) is kept
// beside it.
class StreamRegistry {
public:
    static constexpr uint32_t kNoUCID = 0xFFFFFFFF;

    // What a close took out of the tables.
    struct Closed {
        int32_t type = 0; // 0 when the SID was not (or no longer) listed
        uint32_t owner = kNoUCID;
        std::shared_ptr<StreamSource> source;
        // Other sources remain, so the shared sound capture must keep running.
        bool keepAudio = false;
    };

    // Made by QV::start before the bridges that use it, ended by QV::stop after them.
    static StreamRegistry* start(PLX::RG* rg);
    static void stop();
    static StreamRegistry* SharedInstance();

    StreamRegistry(const StreamRegistry&) = delete;
    StreamRegistry& operator=(const StreamRegistry&) = delete;

    // The provider that releases sources and gives the stream size; none until the media pipeline sets one
    // (released sources are then only dropped, and the stream size is 0 x 0). Not owned; it outlives the core.
    void setSourceProvider(StreamSourceProvider* provider);
    StreamSourceProvider* sourceProvider() const;
    StreamSourceProvider::Size getStreamSize() const;

    // Records an opened stream; false (and nothing changed) when the SID is listed already. The UCID's screen
    // stream is set only when it has none.
    bool insertStream(uint32_t streamId, PLX::Stream* stream, int32_t type, uint32_t ucid);
    // Takes the SID's entries and its source out of the tables.
    Closed takeStream(uint32_t streamId);
    // The SIDs of the UCID's streams of the type, in SID order.
    std::vector<uint32_t> streamsOf(uint32_t ucid, int32_t type) const;
    // The SID's listed type and owner; type 0 and kNoUCID when not listed.
    int32_t streamType(uint32_t streamId) const;
    uint32_t streamOwner(uint32_t streamId) const;

    // The source list, keyed by the SID in decimal.
    void addSource(uint32_t streamId, std::shared_ptr<StreamSource> source);
    std::shared_ptr<StreamSource> source(uint32_t streamId) const;
    std::shared_ptr<StreamSource> takeSource(uint32_t streamId);
    size_t sourceCount() const;

    // Gives a taken-out source back to the provider (or drops it when there is none), without any lock held.
    void releaseSource(std::shared_ptr<StreamSource> source, bool keepAudio);

private:
    explicit StreamRegistry(PLX::RG* rg);
    ~StreamRegistry() = default;

    static std::string keyOf(uint32_t streamId);

    PLX::RG* const mRg;
    // Under the registry's table lock.
    std::map<std::string, std::shared_ptr<StreamSource>> mSources;
    StreamSourceProvider* mProvider = nullptr;
};
