#pragma once

#include "platform/events/PointerInjector.h"

#include <memory>
#include <mutex>
#include <string>

namespace platform {

// Pointer input through the X server's test extension: the events reach applications as if from the core pointer.
// Safe to call from several threads; each post is sent in one piece.
class XTestPointerInjector : public PointerInjector {
public:
    // Connects to the named display ("" for $DISPLAY). Null when there is no X server there or it lacks the
    // extension.
    static std::unique_ptr<XTestPointerInjector> open(const std::string& display = "");

    ~XTestPointerInjector() override;
    XTestPointerInjector(const XTestPointerInjector&) = delete;
    XTestPointerInjector& operator=(const XTestPointerInjector&) = delete;

    bool post(const std::vector<Event>& events) override;

private:
    struct Connection;
    explicit XTestPointerInjector(std::unique_ptr<Connection> connection);

    std::mutex mMutex;
    std::unique_ptr<Connection> mConnection;
};

} // namespace platform
