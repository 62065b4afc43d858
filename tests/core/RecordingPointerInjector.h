#pragma once

// A pointer injector that writes down what it is asked to post, one short line per event ("move 512 384",
// "press left", "release right", "wheel up"), and which buttons that leaves held.

#include "platform/events/PointerInjector.h"

#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace coretest {

class RecordingPointerInjector : public platform::PointerInjector {
public:
    bool post(const std::vector<Event>& events) override {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mPosts;
        for (const Event& event : events) {
            mLines.push_back(line(event));
            if (event.kind == Event::Kind::Press) {
                mHeld.insert(name(event.button));
            } else if (event.kind == Event::Kind::Release) {
                mHeld.erase(name(event.button));
            }
        }
        return true;
    }

    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLines;
    }
    std::set<std::string> held() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mHeld;
    }
    int posts() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mPosts;
    }

    static std::string name(Button button) {
        switch (button) {
        case Button::Left:
            return "left";
        case Button::Middle:
            return "middle";
        case Button::Right:
            return "right";
        }
        return "?";
    }

    static std::string line(const Event& event) {
        std::ostringstream text;
        switch (event.kind) {
        case Event::Kind::MoveTo:
            text << "move " << event.position.x << " " << event.position.y;
            break;
        case Event::Kind::Press:
            text << "press " << name(event.button);
            break;
        case Event::Kind::Release:
            text << "release " << name(event.button);
            break;
        case Event::Kind::WheelClick:
            text << "wheel " << (event.wheel == Wheel::Up ? "up" : "down");
            break;
        }
        return text.str();
    }

private:
    std::mutex mMutex;
    std::vector<std::string> mLines;
    std::set<std::string> mHeld;
    int mPosts = 0;
};

} // namespace coretest
