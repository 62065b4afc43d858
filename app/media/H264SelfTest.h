#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/media/H264RecordFile.h"
#include "app/media/VideoRenderHost.h"
#include "platform/dispatch/Queue.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"

namespace media {

// A renderer's self test, as a developer runs it by hand: a record file played one record per 40 ms on the main
// queue into a renderer made at the first key frame that starts with an SPS and a PPS. A run that ends well keeps
// its renderer; a failed run's is closed and forgotten. Nothing starts while an earlier run of the same renderer
// class goes on or keeps its renderer.
template <class Renderer> class H264SelfTest {
public:
    static constexpr int kRecordIntervalMs = 40;

    // Makes and opens the renderer from the key frame's record; spsSize and ppsSize are the lengths of its first
    // two NAL units, start codes included.
    using Open = std::function<std::shared_ptr<Renderer>(const H264RecordFile::Record& record, int32_t spsSize,
                                                         int32_t ppsSize)>;
    // Hands one record to the renderer (the key frame that opened it too).
    using Play = std::function<void(Renderer& renderer, const H264RecordFile::Record& record)>;

    // Plays the file at path on a global queue; name starts its log lines, the last "<name> Test: %d" once the
    // records before it were played.
    static void start(const std::string& name, const std::string& path, Open open, Play play) {
        {
            std::lock_guard lock(state().mutex);
            if (state().running || state().renderer) {
                return;
            }
            state().running = true;
        }
        platform::dispatch::Queue::global().async([name, path, open = std::move(open), play = std::move(play)] {
            const int32_t result =
                H264RecordFile::play(path, name, kRecordIntervalMs, [&open, &play](H264RecordFile::Record record) {
                    platform::dispatch::Queue::main().async(
                        [open, play, record = std::move(record)] { playOne(open, play, record); });
                });
            platform::dispatch::Queue::main().async([name, result] { finish(name, result); });
        });
    }

    // For the renderers shown in a view: the renderer is opened with the key frame's parameter sets and then given
    // the view. Logs "NO RENDER VIEW." and starts nothing without a view.
    static void startInView(const std::string& name, const std::string& path, std::shared_ptr<VideoRenderHost> view,
                            Play play) {
        if (!view) {
            PLX::Logger::getInstance().log(PLX::Logger::kLevelError, "NO RENDER VIEW.");
            return;
        }
        start(
            name, path,
            [view](const H264RecordFile::Record& record, int32_t spsSize, int32_t ppsSize) {
                auto renderer = std::make_shared<Renderer>();
                renderer->openWithSps(record.payload.data() + 4, spsSize - 4, record.payload.data() + spsSize + 4,
                                      ppsSize - 4);
                renderer->setView(view);
                return renderer;
            },
            std::move(play));
    }

    // The renderer the test keeps, null when none.
    static std::shared_ptr<Renderer> renderer() {
        std::lock_guard lock(state().mutex);
        return state().renderer;
    }

    // A snapshot of the kept renderer; logs ">>>>>>SNAPSHOT: %d". For the renderers whose snapshot takes no name.
    static int32_t snapshot() {
        const std::shared_ptr<Renderer> kept = renderer();
        const int32_t result = kept ? kept->snapshot() : PLX::eErrorCodeNotExist;
        PLX::Logger::getInstance().log(PLX::Logger::kLevelInfo, ">>>>>>SNAPSHOT: %d", result);
        return result;
    }

private:
    struct State {
        std::mutex mutex;
        bool running = false;
        std::shared_ptr<Renderer> renderer;
    };

    static State& state() {
        static State instance;
        return instance;
    }

    // On the main queue.
    static void playOne(const Open& open, const Play& play, const H264RecordFile::Record& record) {
        std::shared_ptr<Renderer> kept = renderer();
        if (!kept) {
            int32_t spsSize = 0;
            int32_t ppsSize = 0;
            if ((record.flags & H264RecordFile::kKeyFrameFlag) == 0 ||
                !H264RecordFile::leadingParameterSets(record.payload, spsSize, ppsSize)) {
                return;
            }
            kept = open(record, spsSize, ppsSize);
            std::lock_guard lock(state().mutex);
            state().renderer = kept;
        }
        play(*kept, record);
    }

    // On the main queue, after the records already queued.
    static void finish(const std::string& name, int32_t result) {
        std::shared_ptr<Renderer> failed;
        {
            std::lock_guard lock(state().mutex);
            if (result != PLX::eErrorCodeSuccess) {
                failed = std::move(state().renderer);
            }
            state().running = false;
        }
        if (failed) {
            failed->close();
        }
        PLX::Logger::getInstance().log(PLX::Logger::kLevelInfo, "%s Test: %d", name.c_str(), result);
    }
};

} // namespace media
