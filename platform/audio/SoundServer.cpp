#include "platform/audio/SoundServer.h"

#include "platform/audio/PulseConnection.h"
#include "platform/audio/PulseFormat.h"

#include <utility>

namespace platform::audio {

using detail::DeviceKind;
using detail::PulseConnection;

namespace {

struct SinkEntry {
    uint32_t index;
    std::string name;
    std::string description;
    pa_sample_spec spec;
    std::string monitorName;
};

struct SourceEntry {
    uint32_t index;
    std::string name;
    std::string description;
    pa_sample_spec spec;
    uint32_t monitorOfSink; // PA_INVALID_INDEX for a device of its own
};

struct ServerEntry {
    std::string defaultSink;
    std::string defaultSource;
};

template <typename Entry> struct ListWait {
    const PulseConnection* connection;
    std::vector<Entry> entries;
    bool failed = false;
};

std::string textOf(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

void sinkListed(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* wait = static_cast<ListWait<SinkEntry>*>(userdata);
    if (eol < 0) {
        wait->failed = true;
    }
    if (eol != 0) {
        wait->connection->signal();
        return;
    }
    wait->entries.push_back(SinkEntry{info->index, textOf(info->name), textOf(info->description), info->sample_spec,
                                      textOf(info->monitor_source_name)});
}

void sourceListed(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* wait = static_cast<ListWait<SourceEntry>*>(userdata);
    if (eol < 0) {
        wait->failed = true;
    }
    if (eol != 0) {
        wait->connection->signal();
        return;
    }
    wait->entries.push_back(SourceEntry{info->index, textOf(info->name), textOf(info->description), info->sample_spec,
                                        info->monitor_of_sink});
}

void sinkInputListed(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
    auto* wait = static_cast<ListWait<std::pair<uint32_t, uint32_t>>*>(userdata);
    if (eol < 0) {
        wait->failed = true;
    }
    if (eol != 0) {
        wait->connection->signal();
        return;
    }
    wait->entries.emplace_back(info->index, info->sink);
}

struct ServerWait {
    const PulseConnection* connection;
    std::optional<ServerEntry> entry;
};

void serverAnswered(pa_context*, const pa_server_info* info, void* userdata) {
    auto* wait = static_cast<ServerWait*>(userdata);
    if (info != nullptr) {
        wait->entry = ServerEntry{textOf(info->default_sink_name), textOf(info->default_source_name)};
    }
    wait->connection->signal();
}

// Everything the device operations need, read in one go under the lock.
struct Snapshot {
    ServerEntry server;
    std::vector<SinkEntry> sinks;
    std::vector<SourceEntry> sources;

    const SinkEntry* sinkNamed(const std::string& name) const {
        for (const SinkEntry& sink : sinks) {
            if (sink.name == name) {
                return &sink;
            }
        }
        return nullptr;
    }
    const SinkEntry* sinkAt(uint32_t index) const {
        for (const SinkEntry& sink : sinks) {
            if (sink.index == index) {
                return &sink;
            }
        }
        return nullptr;
    }
    const SourceEntry* sourceNamed(const std::string& name) const {
        for (const SourceEntry& source : sources) {
            if (source.name == name) {
                return &source;
            }
        }
        return nullptr;
    }
};

std::optional<Snapshot> readSnapshot(const PulseConnection& connection) {
    ServerWait server{&connection, std::nullopt};
    ListWait<SinkEntry> sinks{&connection, {}};
    ListWait<SourceEntry> sources{&connection, {}};
    pa_context* context = connection.context();
    if (!connection.finish(pa_context_get_server_info(context, serverAnswered, &server)) || !server.entry ||
        !connection.finish(pa_context_get_sink_info_list(context, sinkListed, &sinks)) || sinks.failed ||
        !connection.finish(pa_context_get_source_info_list(context, sourceListed, &sources)) || sources.failed) {
        return std::nullopt;
    }
    return Snapshot{std::move(*server.entry), std::move(sinks.entries), std::move(sources.entries)};
}

SoundDeviceSide sideOf(const pa_sample_spec& spec) {
    return SoundDeviceSide{true, detail::soundFormatOf(spec), kDeviceBlockFrames};
}

// Our number for whatever device the server's default names: a playback device, the device whose monitor it is,
// or a capture-only device.
uint32_t numberOfSource(const Snapshot& snapshot, const std::string& sourceName) {
    const SourceEntry* source = snapshot.sourceNamed(sourceName);
    if (source == nullptr) {
        return 0;
    }
    if (source->monitorOfSink != PA_INVALID_INDEX) {
        const SinkEntry* sink = snapshot.sinkAt(source->monitorOfSink);
        return sink != nullptr ? detail::deviceNumber(DeviceKind::Playback, sink->name) : 0;
    }
    return detail::deviceNumber(DeviceKind::Capture, source->name);
}

bool succeeded(const PulseConnection& connection,
               pa_operation* (*start)(pa_context*, const char*, pa_context_success_cb_t, void*),
               const std::string& name) {
    detail::SuccessWait wait{&connection};
    return connection.finish(start(connection.context(), name.c_str(), detail::SuccessWait::done, &wait)) &&
           wait.success != 0;
}

} // namespace

std::unique_ptr<SoundServer> SoundServer::connect(std::string& error) {
    std::unique_ptr<PulseConnection> connection = PulseConnection::connect("Nimbra devices", error);
    if (!connection) {
        return nullptr;
    }
    return std::unique_ptr<SoundServer>(new SoundServer(std::move(connection)));
}

SoundServer::SoundServer(std::unique_ptr<PulseConnection> connection) : mConnection(std::move(connection)) {}

SoundServer::~SoundServer() = default;

bool SoundServer::isConnected() const {
    PulseConnection::Lock lock(*mConnection);
    return mConnection->isReady();
}

std::optional<std::vector<SoundDevice>> SoundServer::devices() {
    PulseConnection::Lock lock(*mConnection);
    std::optional<Snapshot> snapshot = readSnapshot(*mConnection);
    if (!snapshot) {
        return std::nullopt;
    }
    std::vector<SoundDevice> devices;
    for (const SinkEntry& sink : snapshot->sinks) {
        SoundDevice device;
        device.id = detail::deviceNumber(DeviceKind::Playback, sink.name);
        device.uid = sink.name;
        device.name = sink.description;
        device.output = sideOf(sink.spec);
        if (const SourceEntry* monitor = snapshot->sourceNamed(sink.monitorName)) {
            device.input = sideOf(monitor->spec);
        }
        devices.push_back(std::move(device));
    }
    for (const SourceEntry& source : snapshot->sources) {
        if (source.monitorOfSink != PA_INVALID_INDEX) {
            continue;
        }
        SoundDevice device;
        device.id = detail::deviceNumber(DeviceKind::Capture, source.name);
        device.uid = source.name;
        device.name = source.description;
        device.input = sideOf(source.spec);
        devices.push_back(std::move(device));
    }
    return devices;
}

std::optional<uint32_t> SoundServer::defaultOutput() {
    PulseConnection::Lock lock(*mConnection);
    std::optional<Snapshot> snapshot = readSnapshot(*mConnection);
    if (!snapshot) {
        return std::nullopt;
    }
    return snapshot->sinkNamed(snapshot->server.defaultSink) != nullptr
               ? detail::deviceNumber(DeviceKind::Playback, snapshot->server.defaultSink)
               : 0;
}

std::optional<uint32_t> SoundServer::defaultInput() {
    PulseConnection::Lock lock(*mConnection);
    std::optional<Snapshot> snapshot = readSnapshot(*mConnection);
    if (!snapshot) {
        return std::nullopt;
    }
    return numberOfSource(*snapshot, snapshot->server.defaultSource);
}

bool SoundServer::setDefaultOutput(uint32_t deviceId) {
    const std::optional<detail::DeviceKey> key = detail::deviceByNumber(deviceId);
    if (!key || key->kind != DeviceKind::Playback) {
        return false;
    }
    PulseConnection::Lock lock(*mConnection);
    std::optional<Snapshot> snapshot = readSnapshot(*mConnection);
    if (!snapshot) {
        return false;
    }
    const SinkEntry* target = snapshot->sinkNamed(key->name);
    if (target == nullptr || !succeeded(*mConnection, pa_context_set_default_sink, target->name)) {
        return false;
    }
    // Recent servers take the streams on the former output along themselves; older ones leave them behind, so
    // whatever still plays there is moved here.
    const SinkEntry* former = snapshot->sinkNamed(snapshot->server.defaultSink);
    if (former == nullptr || former->index == target->index) {
        return true;
    }
    ListWait<std::pair<uint32_t, uint32_t>> streams{mConnection.get(), {}};
    if (!mConnection->finish(pa_context_get_sink_input_info_list(mConnection->context(), sinkInputListed, &streams))) {
        return true;
    }
    for (const auto& [stream, sink] : streams.entries) {
        if (sink == former->index) {
            // A stream that refuses to move stays where it plays; the switch itself has been made.
            detail::SuccessWait moved{mConnection.get()};
            mConnection->finish(pa_context_move_sink_input_by_index(mConnection->context(), stream, target->index,
                                                                    detail::SuccessWait::done, &moved));
        }
    }
    return true;
}

bool SoundServer::setDefaultInput(uint32_t deviceId) {
    const std::optional<detail::DeviceKey> key = detail::deviceByNumber(deviceId);
    if (!key) {
        return false;
    }
    PulseConnection::Lock lock(*mConnection);
    std::optional<Snapshot> snapshot = readSnapshot(*mConnection);
    if (!snapshot) {
        return false;
    }
    std::string sourceName;
    if (key->kind == DeviceKind::Playback) {
        const SinkEntry* sink = snapshot->sinkNamed(key->name);
        if (sink == nullptr || snapshot->sourceNamed(sink->monitorName) == nullptr) {
            return false;
        }
        sourceName = sink->monitorName;
    } else {
        const SourceEntry* source = snapshot->sourceNamed(key->name);
        if (source == nullptr || source->monitorOfSink != PA_INVALID_INDEX) {
            return false;
        }
        sourceName = source->name;
    }
    return succeeded(*mConnection, pa_context_set_default_source, sourceName);
}

bool SoundServer::setOutputMute(uint32_t deviceId, bool mute) {
    const std::optional<detail::DeviceKey> key = detail::deviceByNumber(deviceId);
    if (!key || key->kind != DeviceKind::Playback) {
        return false;
    }
    PulseConnection::Lock lock(*mConnection);
    detail::SuccessWait wait{mConnection.get()};
    return mConnection->finish(pa_context_set_sink_mute_by_name(mConnection->context(), key->name.c_str(), mute ? 1 : 0,
                                                                detail::SuccessWait::done, &wait)) &&
           wait.success != 0;
}

} // namespace platform::audio
