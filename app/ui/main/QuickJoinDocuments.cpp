#include "app/ui/main/QuickJoinDocuments.h"

#include "app/core/QuickJoinDocument.h"
#include "app/ui/main/DispatchHelpers.h"
#include "app/ui/main/QVDocument.h"
#include "app/ui/main/QVWindow.h"
#include "platform/net/UserSocket.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

using platform::net::UserSocket;

namespace {

// A message is its kind, then for a document the document's bytes.
constexpr uint8_t kDocumentMessage = 'D';
constexpr uint8_t kRaiseMessage = 'R';
constexpr size_t kMaxMessage = 1 + QuickJoinDocument::kMaxSize + 1;
// Display names longer than this are cut in the socket's name (a socket path has little room).
constexpr size_t kMaxDisplayName = 32;

std::unique_ptr<UserSocket>& listener() {
    static std::unique_ptr<UserSocket> socket;
    return socket;
}

std::mutex gRaiserMutex;
std::function<void()> gRaiser;

void raise() {
    std::function<void()> raiser;
    {
        std::lock_guard lock(gRaiserMutex);
        raiser = gRaiser;
    }
    if (raiser) {
        raiser();
    } else {
        QuickJoinDocuments::raiseMainWindow();
    }
}

std::vector<uint8_t> documentMessage(const std::vector<uint8_t>& document) {
    std::vector<uint8_t> message{kDocumentMessage};
    message.insert(message.end(), document.begin(), document.end());
    return message;
}

void received(std::vector<uint8_t> message) {
    if (message.empty()) {
        return;
    }
    if (message.front() == kDocumentMessage) {
        message.erase(message.begin());
        QuickJoinDocuments::openData(message);
    } else if (message.front() == kRaiseMessage) {
        raise();
    }
}

// The display's name as a part of a file name: letters, digits, '.', '-' and '_' kept, anything else '_'.
std::string displayPart() {
    const char* display = std::getenv("DISPLAY");
    std::string part = display != nullptr ? display : "";
    part.resize(std::min(part.size(), kMaxDisplayName));
    for (char& c : part) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!plain) {
            c = '_';
        }
    }
    return part;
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
    if (path && documents.empty() && UserSocket::send(*path, {kRaiseMessage}, kMaxMessage)) {
        return true;
    }
    if (path && !documents.empty() && UserSocket::send(*path, documentMessage(documents.front()), kMaxMessage)) {
        for (size_t i = 1; i < documents.size(); ++i) {
            UserSocket::send(*path, documentMessage(documents[i]), kMaxMessage);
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
    return *folder + "/" + kSocketName + "-" + displayPart() + kSocketSuffix;
}

bool QuickJoinDocuments::startListening() {
    if (listener()) {
        return true;
    }
    const std::optional<std::string> path = socketPath();
    if (!path) {
        return false;
    }
    listener() = UserSocket::listen(*path, kMaxMessage, received);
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
        if (argument.empty() || argument[0] == '-') {
            continue;
        }
        if (!std::filesystem::is_regular_file(argument, error)) {
            std::fprintf(stderr, "nimbra: no such document: %s\n", argument.c_str());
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

void QuickJoinDocuments::raiseMainWindow() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<QVWindow*>(window) == nullptr) {
            continue;
        }
        if (window->isMinimized()) {
            window->showNormal();
        }
        window->show();
        window->raise();
        window->activateWindow();
    }
}

void QuickJoinDocuments::setRaiserForTesting(std::function<void()> raiser) {
    std::lock_guard lock(gRaiserMutex);
    gRaiser = std::move(raiser);
}
