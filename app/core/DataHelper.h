#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

// Diagnostic dumps: raw captured sound (PCM) and encoded video (H.264 Annex B) appended to files in the Documents
// folder, "<name>.pcm" and "<name>.h264", so that they can be played or probed afterwards. Faults go to the system
// log. Any thread may write; writes are serialised.
class DataHelper {
public:
    static constexpr const char* kPCMExtension = "pcm";
    static constexpr const char* kH264Extension = "h264";

    static DataHelper& SharedInstance();

    DataHelper(const DataHelper&) = delete;
    DataHelper& operator=(const DataHelper&) = delete;

    void setPCMFileName(const std::string& name);
    void setH264FileName(const std::string& name);
    // The dump's path in the Documents folder; empty without one.
    std::string getPCMFilePath() const;
    std::string getH264FilePath() const;

    // Appends to "<name>.pcm" (the PCM base name when the name is empty).
    void writeToPCMFile(const uint8_t* data, size_t size, const std::string& fileName);
    // Appends to "<name>.h264" (the H.264 base name when the name is empty).
    void writeToVideoFile(const uint8_t* data, size_t size, const std::string& fileName);
    // Appends to "<name>.<extension>" in the Documents folder ("pcm" for an empty extension), making the file in
    // one step when it does not exist yet.
    void writeToFile(const uint8_t* data, size_t size, const std::string& extension, const std::string& fileName);

private:
    DataHelper() = default;
    std::string pathOf(const std::string& name, const char* extension) const;
    // A copy of one of the base names, taken under the lock.
    std::string baseName(const std::string& field) const;

    mutable std::mutex mMutex;
    std::string mDefaultPCMFileName = "outputSound";
    std::string mDefaultH264FileName = "outputVideo";
};
