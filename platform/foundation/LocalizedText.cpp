#include "platform/foundation/LocalizedText.h"

#include <memory>
#include <mutex>
#include <optional>

namespace platform {

namespace {

std::mutex gMutex;
std::shared_ptr<const LocalizedText::Table> gTable = std::make_shared<const LocalizedText::Table>();

void skipBlanks(std::string_view text, size_t& at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) {
        ++at;
    }
}

// A double-quoted text starting at `at`, escapes resolved; empty optional when it does not parse.
std::optional<std::string> quoted(std::string_view text, size_t& at) {
    if (at >= text.size() || text[at] != '"') {
        return std::nullopt;
    }
    std::string out;
    for (++at; at < text.size(); ++at) {
        char c = text[at];
        if (c == '"') {
            ++at;
            return out;
        }
        if (c == '\\') {
            if (++at >= text.size()) {
                return std::nullopt;
            }
            c = text[at] == 'n' ? '\n' : text[at] == 't' ? '\t' : text[at];
        }
        out += c;
    }
    return std::nullopt;
}

} // namespace

void LocalizedText::install(Table table) {
    auto shared = std::make_shared<const Table>(std::move(table));
    std::lock_guard lock(gMutex);
    gTable = std::move(shared);
}

std::string LocalizedText::lookup(std::string_view key) {
    std::shared_ptr<const Table> table;
    {
        std::lock_guard lock(gMutex);
        table = gTable;
    }
    const auto found = table->find(key);
    return found != table->end() ? found->second : std::string(key);
}

LocalizedText::Table LocalizedText::parse(std::string_view text) {
    Table table;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        size_t at = 0;
        skipBlanks(line, at);
        auto key = quoted(line, at);
        skipBlanks(line, at);
        if (!key || at >= line.size() || line[at] != '=') {
            continue;
        }
        ++at;
        skipBlanks(line, at);
        auto value = quoted(line, at);
        skipBlanks(line, at);
        if (value && at < line.size() && line[at] == ';') {
            table.insert_or_assign(std::move(*key), std::move(*value));
        }
    }
    return table;
}

} // namespace platform
