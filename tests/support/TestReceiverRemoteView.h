#pragma once

// The remote-view picture test_receiver sends to a sender that opened a remote-view stream: the access units of an
// H.264 file, or small synthetic frames; ten a second, or as fast as the connection takes them, and with every SPS
// announcing a picture size of the test's choosing when it plays a hostile receiver.

#include "source/Utils/Clock.h"
#include "source/server/StreamService.h"
#include "tests/support/SpsSizeRewriter.h"
#include "tests/support/TestReceiverOptions.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testreceiver {

// Whether an access unit holds a slice of an IDR picture (NAL unit type 5): what a receiver flags as a key frame.
inline bool hasIdrSlice(const std::string& unit) {
    for (size_t i = 0; i + 3 < unit.size(); ++i) {
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1F) == 5) {
            return true;
        }
    }
    return false;
}

// Splits an H.264 Annex B stream into access units: a new unit begins at a parameter set, SEI or delimiter that
// follows a slice, and at a slice whose first macroblock is 0 after a slice.
inline std::vector<std::string> accessUnits(const std::string& stream) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            starts.push_back(i > 0 && stream[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    }
    std::vector<std::string> units;
    std::string unit;
    bool hasSlice = false;
    for (size_t n = 0; n < starts.size(); ++n) {
        const size_t begin = starts[n];
        const size_t end = n + 1 < starts.size() ? starts[n + 1] : stream.size();
        const size_t header = stream.find('\x01', begin) + 1;
        const int type = header < stream.size() ? (stream[header] & 0x1F) : 0;
        const bool slice = type == 1 || type == 5;
        const bool firstSlice = slice && header + 1 < stream.size() && (stream[header + 1] & 0x80) != 0;
        if (hasSlice && (firstSlice || type == 6 || type == 7 || type == 8 || type == 9)) {
            units.push_back(unit);
            unit.clear();
            hasSlice = false;
        }
        unit.append(stream, begin, end - begin);
        hasSlice = hasSlice || slice;
    }
    if (!unit.empty()) {
        units.push_back(unit);
    }
    return units;
}

// The access unit with every SPS in it rewritten to announce the next of the sizes (taken in turn from *next).
inline std::string announce(const std::string& unit, const std::vector<AnnouncedSize>& sizes, size_t* next) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < unit.size(); ++i) {
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    std::string out = unit.substr(0, starts.empty() ? unit.size() : starts.front());
    for (size_t n = 0; n < starts.size(); ++n) {
        size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : unit.size();
        // The zero of a 4-byte start code belongs to the next unit's start code.
        const bool longCode = n + 1 < starts.size() && end > starts[n] && unit[end - 1] == 0;
        end -= longCode ? 1 : 0;
        std::string nal = unit.substr(starts[n], end - starts[n]);
        if (!nal.empty() && (nal[0] & 0x1F) == 7) {
            const AnnouncedSize& size = sizes[(*next)++ % sizes.size()];
            if (std::optional<std::string> rewritten =
                    testsupport::SpsSizeRewriter::rewrite(nal, size.width, size.height)) {
                nal = std::move(*rewritten);
            }
        }
        out += nal;
        if (n + 1 < starts.size()) {
            out += longCode ? std::string("\0\0\0\1", 4) : std::string("\0\0\1", 3);
        }
    }
    return out;
}

// A thread per started stream that sends the frames of the file, or small synthetic ones, until the stream stops:
// one every intervalMs milliseconds (0: as fast as the connection takes them), every SPS made to announce the next
// of the announced sizes when there are any, and every frame sent with the next of the configured sizes when there
// are any (the channel then sends a configuration packet before each frame).
class RemoteViewSender {
public:
    explicit RemoteViewSender(std::string file, int intervalMs = 100, std::vector<AnnouncedSize> announced = {},
                              std::vector<AnnouncedSize> configured = {})
        : mFile(std::move(file)), mIntervalMs(intervalMs), mAnnounced(std::move(announced)),
          mConfigured(std::move(configured)) {}
    ~RemoteViewSender() { stopAll(); }

    void start(PLX::StreamService* stream) {
        const uint32_t streamId = stream->getStreamId();
        std::lock_guard<std::mutex> lock(mMutex);
        if (mClosing.load() || mViews.count(streamId) != 0) {
            return;
        }
        auto view = std::make_unique<View>();
        View* raw = view.get();
        raw->thread = std::thread([this, raw, stream]() { send(raw, stream); });
        mViews[streamId] = std::move(view);
    }

    void stop(uint32_t streamId) {
        std::unique_ptr<View> view;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            const auto found = mViews.find(streamId);
            if (found == mViews.end()) {
                return;
            }
            view = std::move(found->second);
            mViews.erase(found);
        }
        view->stop = true;
        view->thread.join();
    }

    // Stops every stream's sending; none starts afterwards, since the streams are about to be destroyed.
    void stopAll() {
        std::vector<uint32_t> ids;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mClosing = true;
            for (const auto& entry : mViews) {
                ids.push_back(entry.first);
            }
        }
        for (const uint32_t id : ids) {
            stop(id);
        }
    }

private:
    struct View {
        std::thread thread;
        std::atomic<bool> stop{false};
    };

    // The stream lives while its remote view runs: stopStream (before any close) joins this thread.
    void send(View* view, PLX::StreamService* stream) {
        std::vector<std::string> frames;
        if (!mFile.empty()) {
            std::ifstream file(mFile, std::ios::binary);
            frames = accessUnits(std::string(std::istreambuf_iterator<char>(file), {}));
        }
        size_t nextSize = 0;
        for (uint64_t n = 0; !view->stop.load(); ++n) {
            std::string frame = frames.empty() ? "remote view frame " + std::to_string(n) : frames[n % frames.size()];
            const bool key = frames.empty() ? n % 30 == 0 : hasIdrSlice(frame);
            if (!mAnnounced.empty()) {
                frame = announce(frame, mAnnounced, &nextSize);
            }
            const AnnouncedSize size =
                mConfigured.empty() ? AnnouncedSize{640, 360} : mConfigured[n % mConfigured.size()];
            stream->sendVideoData(static_cast<uint64_t>(PLX::currentTimeMs()), key ? 1 : 0, size.width, size.height,
                                  reinterpret_cast<const uint8_t*>(frame.data()), static_cast<int>(frame.size()));
            // Slept in slices of at most 10 ms, so that a stop is not held up.
            for (int slept = 0; slept < mIntervalMs && !view->stop.load(); slept += 10) {
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, mIntervalMs - slept)));
            }
        }
    }

    const std::string mFile;
    const int mIntervalMs;
    const std::vector<AnnouncedSize> mAnnounced;
    const std::vector<AnnouncedSize> mConfigured;
    std::mutex mMutex;
    std::map<uint32_t, std::unique_ptr<View>> mViews;
    std::atomic<bool> mClosing{false};
};

} // namespace testreceiver
