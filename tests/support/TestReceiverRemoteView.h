#pragma once

// The remote-view picture test_receiver sends to a sender that opened a remote-view stream: the access units of an
// H.264 file, or small synthetic frames.

#include "source/Utils/Clock.h"
#include "source/server/StreamService.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testreceiver {

// Splits an H.264 Annex B stream into access units: a new unit begins at a parameter set, SEI or delimiter that
// follows a slice, and at a slice whose first macroblock is 0 after a slice.
// Whether an access unit holds a slice of an IDR picture (NAL unit type 5): what a receiver flags as a key frame.
bool hasIdrSlice(const std::string& unit) {
    for (size_t i = 0; i + 3 < unit.size(); ++i) {
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1F) == 5) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> accessUnits(const std::string& stream) {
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

// A thread per started stream that sends the frames of the file, or small synthetic ones, ten a second until the
// stream stops.
class RemoteViewSender {
public:
    explicit RemoteViewSender(std::string file) : mFile(std::move(file)) {}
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
        for (uint64_t n = 0; !view->stop.load(); ++n) {
            std::string frame = frames.empty() ? "remote view frame " + std::to_string(n) : frames[n % frames.size()];
            const bool key = frames.empty() ? n % 30 == 0 : hasIdrSlice(frame);
            stream->sendVideoData(static_cast<uint64_t>(PLX::currentTimeMs()), key ? 1 : 0, 640, 360,
                                  reinterpret_cast<const uint8_t*>(frame.data()), static_cast<int>(frame.size()));
            for (int slice = 0; slice < 10 && !view->stop.load(); ++slice) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }

    const std::string mFile;
    std::mutex mMutex;
    std::map<uint32_t, std::unique_ptr<View>> mViews;
    std::atomic<bool> mClosing{false};
};

} // namespace testreceiver
