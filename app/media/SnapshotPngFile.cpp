#include "app/media/SnapshotPngFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "platform/codec/PngEncoder.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Paths.h"
#include "source/Utils/ErrorCode.h"

namespace media {

namespace {

constexpr mode_t kFileMode = 0644;

} // namespace

int32_t SnapshotPngFile::save(const platform::codec::PixelBuffer& picture, const std::string& stem) {
    const std::optional<std::vector<uint8_t>> png = platform::codec::PngEncoder::encode(picture);
    if (!png) {
        return PLX::eErrorCodeNoMem;
    }
    const std::string folder = platform::Paths::downloadsDirectory();
    if (folder.empty()) {
        return PLX::eErrorCodeAccess;
    }
    const std::string base = folder + "/" + stem;
    std::string path = base + ".png";
    int fd = -1;
    for (int counter = 0; counter <= kMaxNameCounter; ++counter) {
        // A name that exists in any form, a link included, is taken.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
        if (fd >= 0 || errno != EEXIST) {
            break;
        }
        path = base + "_" + std::to_string(counter) + ".png";
    }
    if (fd < 0) {
        return errno == EEXIST ? PLX::eErrorCodeExist : PLX::eErrorCodeAccess;
    }
    const bool written = platform::Files::writeAll(fd, {reinterpret_cast<const char*>(png->data()), png->size()});
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(path.c_str());
        return PLX::eErrorCodeIO;
    }
    return PLX::eErrorCodeSuccess;
}

} // namespace media
