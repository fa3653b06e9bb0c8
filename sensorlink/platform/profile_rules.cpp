#include "platform/profile_rules.h"

#include <cstddef>
#include <cstring>

namespace kx::profile {
namespace {

// White space as the profile functions trim it; 0x1A is the old end-of-file
// mark that editors of the time left at the end of a file.
bool isProfileSpace(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x1a';
}

std::string_view trimmed(std::string_view s) noexcept
{
    while (!s.empty() && isProfileSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isProfileSpace(s.back())) s.remove_suffix(1);
    return s;
}

char asciiLower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

struct Entry {
    std::string_view key;
    std::string_view value;
    bool hasValue = false;
};

// Walks the text line by line and reports the entries of the first section
// of the given name.
class SectionScanner {
public:
    SectionScanner(std::string_view text, std::string_view section) : rest_(text), wanted_(trimmed(section))
    {
        if (rest_.substr(0, 3) == "\xEF\xBB\xBF") rest_.remove_prefix(3);  // UTF-8 byte order mark
    }

    // The next entry of the wanted section; false once it has ended.
    bool next(Entry& entry)
    {
        while (!rest_.empty() && !finished_) {
            const std::string_view line = trimmed(takeLine());
            if (line.empty() || line.front() == ';') continue;
            std::string_view header;
            if (sectionHeader(line, header)) {
                if (inside_)
                    finished_ = true;
                else
                    inside_ = sameName(header, wanted_);
                continue;
            }
            if (!inside_) continue;
            const std::size_t equals = line.find('=');
            entry.hasValue = equals != std::string_view::npos;
            entry.key = entry.hasValue ? trimmed(line.substr(0, equals)) : line;
            entry.value = entry.hasValue ? trimmed(line.substr(equals + 1)) : std::string_view();
            return true;
        }
        return false;
    }

private:
    // A line ends at LF, CR LF or a lone CR, as files from every platform end them.
    std::string_view takeLine() noexcept
    {
        const std::size_t end = rest_.find_first_of("\r\n");
        const std::string_view line = rest_.substr(0, end);
        if (end == std::string_view::npos) {
            rest_ = {};
        } else {
            const bool crLf = rest_[end] == '\r' && end + 1 < rest_.size() && rest_[end + 1] == '\n';
            rest_.remove_prefix(end + (crLf ? 2 : 1));
        }
        return line;
    }

    // "[name]": the name runs to the last ']'; a '[' line without one is an
    // ordinary line.
    static bool sectionHeader(std::string_view line, std::string_view& name) noexcept
    {
        if (line.front() != '[') return false;
        const std::size_t close = line.rfind(']');
        if (close == std::string_view::npos || close == 0) return false;
        name = trimmed(line.substr(1, close - 1));
        return true;
    }

    std::string_view rest_;
    std::string_view wanted_;
    bool inside_ = false;
    bool finished_ = false;
};

// Collects the section's strings; keeps counting past the end of the buffer
// so that finish() knows whether everything fitted.
class SectionWriter {
public:
    SectionWriter(char* buffer, uint32_t size) : buffer_(buffer), size_(size) {}

    void append(std::string_view s)
    {
        for (const char c : s) put(c);
    }
    void put(char c)
    {
        if (written_ < size_) buffer_[written_] = c;
        ++written_;
    }

    uint32_t finish()
    {
        if (written_ + 1 <= size_) {
            buffer_[written_] = '\0';
            return static_cast<uint32_t>(written_);
        }
        if (size_ == 1) {
            buffer_[0] = '\0';
            return 0;
        }
        buffer_[size_ - 2] = '\0';
        buffer_[size_ - 1] = '\0';
        return size_ - 2;
    }

private:
    char* buffer_;
    uint64_t size_;
    uint64_t written_ = 0;
};

uint32_t copyTruncated(std::string_view s, char* buffer, uint32_t size) noexcept
{
    const std::size_t n = s.size() < size - 1 ? s.size() : size - 1;
    std::memcpy(buffer, s.data(), n);
    buffer[n] = '\0';
    return static_cast<uint32_t>(n);
}

std::string_view withoutQuotes(std::string_view value) noexcept
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

uint32_t sectionLines(std::string_view text, std::string_view section, char* buffer, uint32_t size)
{
    if (size == 0) return 0;
    SectionScanner scanner(text, section);
    SectionWriter writer(buffer, size);
    Entry entry;
    while (scanner.next(entry)) {
        writer.append(entry.key);
        if (entry.hasValue) {
            writer.put('=');
            writer.append(entry.value);
        }
        writer.put('\0');
    }
    return writer.finish();
}

uint32_t keyValue(std::string_view text, std::string_view section, std::string_view key, const char* defaultValue,
                  char* buffer, uint32_t size)
{
    if (size == 0) return 0;
    const std::string_view wantedKey = trimmed(key);
    SectionScanner scanner(text, section);
    Entry entry;
    while (scanner.next(entry)) {
        if (sameName(entry.key, wantedKey)) {
            if (!entry.hasValue) break;
            return copyTruncated(withoutQuotes(entry.value), buffer, size);
        }
    }
    std::string_view fallback = defaultValue != nullptr ? defaultValue : "";
    while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
    return copyTruncated(fallback, buffer, size);
}

}  // namespace kx::profile
