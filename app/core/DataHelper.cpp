#include "app/core/DataHelper.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SystemLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <string_view>

namespace {

constexpr const char* kNoDocuments = "cannot find NSDocumentDirectory !!";
constexpr mode_t kDumpMode = 0644;

} // namespace

DataHelper& DataHelper::SharedInstance() {
    static DataHelper helper;
    return helper;
}

void DataHelper::setPCMFileName(const std::string& name) {
    std::lock_guard lock(mMutex);
    mDefaultPCMFileName = name;
}

void DataHelper::setH264FileName(const std::string& name) {
    std::lock_guard lock(mMutex);
    mDefaultH264FileName = name;
}

std::string DataHelper::pathOf(const std::string& name, const char* extension) const {
    const std::string documents = platform::Paths::documentsDirectory();
    if (documents.empty()) {
        platform::systemLog("%s", kNoDocuments);
        return {};
    }
    return documents + "/" + name + "." + extension;
}

std::string DataHelper::getPCMFilePath() const {
    return pathOf(baseName(mDefaultPCMFileName), kPCMExtension);
}

std::string DataHelper::getH264FilePath() const {
    return pathOf(baseName(mDefaultH264FileName), kH264Extension);
}

void DataHelper::writeToPCMFile(const uint8_t* data, size_t size, const std::string& fileName) {
    writeToFile(data, size, kPCMExtension, fileName.empty() ? baseName(mDefaultPCMFileName) : fileName);
}

void DataHelper::writeToVideoFile(const uint8_t* data, size_t size, const std::string& fileName) {
    writeToFile(data, size, kH264Extension, fileName.empty() ? baseName(mDefaultH264FileName) : fileName);
}

std::string DataHelper::baseName(const std::string& field) const {
    std::lock_guard lock(mMutex);
    return field;
}

void DataHelper::writeToFile(const uint8_t* data, size_t size, const std::string& extension,
                             const std::string& fileName) {
    std::lock_guard lock(mMutex);
    const std::string path = pathOf(fileName, extension.empty() ? kPCMExtension : extension.c_str());
    if (path.empty()) {
        return;
    }
    if (platform::Files::exists(path)) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) {
            platform::systemLog("Can't open file to write.");
            return;
        }
        if (!platform::Files::writeAll(fd, {reinterpret_cast<const char*>(data), size})) {
            platform::systemLog("Can't append to file: %s", path.c_str());
        }
        ::close(fd);
        return;
    }
    if (!platform::Files::writeAtomically(path, std::string_view(reinterpret_cast<const char*>(data), size),
                                          kDumpMode)) {
        platform::systemLog("data writeToURL:fileUrl failed: %s", path.c_str());
    }
}
