#include "app/ui/main/QuickJoinDocuments.h"

#include "app/core/QuickJoinDocument.h"
#include "app/ui/main/DispatchHelpers.h"
#include "app/ui/main/QVDocument.h"
#include "platform/net/UserSocket.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

using platform::net::UserSocket;

namespace {

constexpr size_t kMaxMessage = QuickJoinDocument::kMaxSize + 1;

std::unique_ptr<UserSocket>& listener() {
    static std::unique_ptr<UserSocket> socket;
    return socket;
}

std::optional<std::vector<uint8_t>> readDocument(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(kMaxMessage);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (file.bad()) {
        return std::nullopt;
    }
    bytes.resize(static_cast<size_t>(file.gcount()));
    return bytes;
}

} // namespace

bool QuickJoinDocuments::openOrForward(int argc, char** argv) {
    const std::vector<std::vector<uint8_t>> documents = documentsIn(argc, argv);
    const std::optional<std::string> path = socketPath();
    if (!documents.empty() && path && UserSocket::send(*path, documents.front(), kMaxMessage)) {
        for (size_t i = 1; i < documents.size(); ++i) {
            UserSocket::send(*path, documents[i], kMaxMessage);
        }
        return true;
    }
    startListening();
    for (const std::vector<uint8_t>& document : documents) {
        dispatchMainAsync([document] { openData(document); });
    }
    return false;
}

void QuickJoinDocuments::openData(const std::vector<uint8_t>& data) {
    QVDocument::make()->readFromData(data, QVDocument::kTypeName);
}

std::optional<std::string> QuickJoinDocuments::socketPath() {
    const std::optional<std::string> folder = UserSocket::privateFolder(kFolderName);
    if (!folder) {
        return std::nullopt;
    }
    return *folder + "/" + kSocketName;
}

bool QuickJoinDocuments::startListening() {
    if (listener()) {
        return true;
    }
    const std::optional<std::string> path = socketPath();
    if (!path) {
        return false;
    }
    listener() = UserSocket::listen(*path, kMaxMessage, [](std::vector<uint8_t> message) { openData(message); });
    return listener() != nullptr;
}

void QuickJoinDocuments::stopListening() {
    listener().reset();
}

std::vector<std::vector<uint8_t>> QuickJoinDocuments::documentsIn(int argc, char** argv) {
    std::vector<std::vector<uint8_t>> documents;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        std::error_code error;
        if (argument.empty() || argument[0] == '-' || !std::filesystem::is_regular_file(argument, error)) {
            continue;
        }
        if (std::optional<std::vector<uint8_t>> bytes = readDocument(argument)) {
            documents.push_back(std::move(*bytes));
        } else {
            std::fprintf(stderr, "nimbra: cannot read the document %s\n", argument.c_str());
        }
    }
    return documents;
}
