#pragma once

// The command line of test_receiver; TestReceiver.cpp lists what each option does.

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace testreceiver {

// A picture size an SPS is made to announce.
struct AnnouncedSize {
    int width = 0;
    int height = 0;
};

// "WxH[,WxH...]" as sizes; false when a part is not one.
inline bool parseAnnouncedSizes(const std::string& text, std::vector<AnnouncedSize>* sizes) {
    size_t at = 0;
    while (at <= text.size()) {
        const size_t end = std::min(text.find(',', at), text.size());
        const std::string part = text.substr(at, end - at);
        int width = 0;
        int height = 0;
        char x = 0;
        std::istringstream in(part);
        if (!(in >> width >> x >> height) || x != 'x' || width < 16 || height < 16 || !in.eof()) {
            return false;
        }
        sizes->push_back({width, height});
        at = end + 1;
    }
    return !sizes->empty();
}

struct Options {
    std::string out;
    uint16_t port = 0;
    std::string portFile;
    std::string keys;
    std::string code;
    bool codeGiven = false;
    int32_t codeType = 2;
    int maxClients = 0;
    std::vector<std::string> listen;
    bool remoteView = false;
    int keyFrameMs = 0;
    std::string moderatorPassword;
    std::string accessToken;
    std::string name = "TestReceiver";
    std::string mac = "02:00:00:00:00:01";
    uint64_t features = 2;
    uint32_t flags = 0;
    std::string rvFile;
    int rvIntervalMs = 100;
    std::vector<AnnouncedSize> rvAnnounce;
    std::vector<AnnouncedSize> rvConfig;
    std::string control;
    int logLevel = 5;
    bool keepStdin = false;
    bool locked = false;
    bool announce = false;
};

bool parseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        const auto value = [&]() { return std::string(argv[++i]); };
        if (option == "--remote-view") {
            options->remoteView = true;
        } else if (option == "--keep-stdin-open") {
            options->keepStdin = true;
        } else if (option == "--locked") {
            options->locked = true;
        } else if (option == "--announce") {
            options->announce = true;
        } else if (!hasValue) {
            std::cerr << "test_receiver: " << option << " needs a value\n";
            return false;
        } else if (option == "--out") {
            options->out = value();
        } else if (option == "--port") {
            options->port = static_cast<uint16_t>(std::stoul(value()));
        } else if (option == "--port-file") {
            options->portFile = value();
        } else if (option == "--keys") {
            options->keys = value();
        } else if (option == "--code") {
            options->code = value();
            options->codeGiven = true;
        } else if (option == "--code-type") {
            options->codeType = std::stoi(value());
        } else if (option == "--listen") {
            options->listen.push_back(value());
        } else if (option == "--max-clients") {
            options->maxClients = std::stoi(value());
        } else if (option == "--key-frames") {
            options->keyFrameMs = std::stoi(value());
        } else if (option == "--moderator-password") {
            options->moderatorPassword = value();
        } else if (option == "--access-token") {
            options->accessToken = value();
        } else if (option == "--name") {
            options->name = value();
        } else if (option == "--mac") {
            options->mac = value();
        } else if (option == "--features") {
            options->features = std::stoull(value());
        } else if (option == "--flags") {
            options->flags = static_cast<uint32_t>(std::stoul(value()));
        } else if (option == "--rv-file") {
            options->rvFile = value();
        } else if (option == "--rv-interval") {
            options->rvIntervalMs = std::stoi(value());
        } else if (option == "--rv-announce") {
            if (!parseAnnouncedSizes(value(), &options->rvAnnounce)) {
                std::cerr << "test_receiver: --rv-announce takes WxH[,WxH...]\n";
                return false;
            }
        } else if (option == "--rv-config") {
            if (!parseAnnouncedSizes(value(), &options->rvConfig)) {
                std::cerr << "test_receiver: --rv-config takes WxH[,WxH...]\n";
                return false;
            }
        } else if (option == "--control") {
            options->control = value();
        } else if (option == "--log-level") {
            options->logLevel = std::stoi(value());
        } else {
            std::cerr << "test_receiver: unknown option " << option << "\n";
            return false;
        }
    }
    if (options->out.empty()) {
        std::cerr << "test_receiver: --out DIR is required\n";
        return false;
    }
    return true;
}

} // namespace testreceiver
