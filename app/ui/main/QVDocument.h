#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One opened quick-join document. It shows no window: reading a good document joins the receiver it names through
// the facade's search, as if the address had been typed into the search field and Return pressed; a faulty one
// writes its error line and asks for the "NTD_FORMAT_ERROR" message box. Either way the document closes itself
// one second after it was read, on the main queue.
//
// Made, read and closed on the main thread. The pending close holds the document, so the opener need not keep it.
class QVDocument : public std::enable_shared_from_this<QVDocument> {
public:
    // The document type's name, as the opener reports it.
    static constexpr const char* kTypeName = "NTD";
    // The operation number of QUICK-LINK in the log's operation table.
    static constexpr int kQuickLinkOperation = 42;

    static std::shared_ptr<QVDocument> make();

    // Always answers success: every fault is handled here, so the opener shows nothing of its own.
    bool readFromData(const std::vector<uint8_t>& data, const std::string& typeName);
    // Writes "CLOSE NTD." and lets the document go.
    void close();
    bool closed() const { return mClosed; }

    static int isIPv4Address(const std::string& text);

private:
    QVDocument() = default;
    void closeLater();

    bool mClosed = false;
};
