#include "ByteChecks.h"

#include <string.h>  // memmem

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <utility>

#include "MarkupText.h"
#include "Suppressions.h"
#include "Utf8.h"

namespace channeldef::tool {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The value of the `encoding` pseudo-attribute of the XML declaration that opens `bytes` (after
// a byte order mark, if any), with its offset; an empty view when there is none.
std::string_view DeclaredEncoding(std::string_view bytes, std::size_t& at) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    constexpr std::string_view kOpening = "<?xml";
    const std::size_t start =
        bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
    if (bytes.substr(start, kOpening.size()) != kOpening ||
        start + kOpening.size() >= bytes.size() || !IsXmlSpace(bytes[start + kOpening.size()])) {
        return {};
    }
    const std::size_t end = bytes.find("?>", start);
    const std::string_view declaration = bytes.substr(0, end);
    std::size_t name = declaration.find("encoding", start);
    if (name == npos) return {};
    std::size_t next = name + std::string_view("encoding").size();
    while (next < declaration.size() && IsXmlSpace(declaration[next])) ++next;
    if (next == declaration.size() || declaration[next] != '=') return {};
    ++next;
    while (next < declaration.size() && IsXmlSpace(declaration[next])) ++next;
    if (next == declaration.size() || (declaration[next] != '"' && declaration[next] != '\'')) {
        return {};
    }
    const std::size_t close = declaration.find(declaration[next], next + 1);
    if (close == npos) return {};
    at = next + 1;
    return declaration.substr(at, close - at);
}

// The encoding of a text in UTF-16 or UTF-32, told by its byte order mark or, without one, by
// the zero bytes around its first character, which in a definition file is ASCII ('<' or white
// space); empty for any other text. `byteOrderMark` tells which.
std::string WideEncoding(std::string_view bytes, bool& byteOrderMark) {
    static constexpr std::pair<std::string_view, const char*> kMarks[] = {
        {std::string_view("\xFF\xFE\0\0", 4), "UTF-32LE"},
        {std::string_view("\0\0\xFE\xFF", 4), "UTF-32BE"},
        {"\xFF\xFE", "UTF-16LE"},
        {"\xFE\xFF", "UTF-16BE"}};
    for (const auto& [mark, encoding] : kMarks) {
        if (bytes.substr(0, mark.size()) == mark) {
            byteOrderMark = true;
            return encoding;
        }
    }
    byteOrderMark = false;
    const auto ascii = [bytes](std::size_t at) {
        return at < bytes.size() && bytes[at] != '\0' &&
               static_cast<unsigned char>(bytes[at]) < 0x80;
    };
    const auto zero = [bytes](std::size_t at) { return at < bytes.size() && bytes[at] == '\0'; };
    if (ascii(0) && zero(1) && zero(2) && zero(3)) return "UTF-32LE";
    if (zero(0) && zero(1) && zero(2) && ascii(3)) return "UTF-32BE";
    if (ascii(0) && zero(1)) return "UTF-16LE";
    if (zero(0) && ascii(1)) return "UTF-16BE";
    return {};
}

bool IsControlCharacter(char c) {
    return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// The offset of the first control character that XML forbids, or npos. Eight bytes at a time
// are passed over when none of them is below U+0020, as in most words of a file.
std::size_t FirstControlCharacter(std::string_view bytes) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    std::size_t at = 0;
    for (std::uint64_t word; at + sizeof word <= bytes.size(); at += sizeof word) {
        std::memcpy(&word, bytes.data() + at, sizeof word);
        if (((word - kOnes * 0x20) & ~word & kHighs) == 0) continue;  // no byte below 0x20
        for (std::size_t i = at; i < at + sizeof word; ++i) {
            if (IsControlCharacter(bytes[i])) return i;
        }
    }
    for (; at < bytes.size(); ++at) {
        if (IsControlCharacter(bytes[at])) return at;
    }
    return npos;
}

// "UTF-8" in any case, or the common spelling without the hyphen.
bool NamesUtf8(std::string_view encoding) {
    std::string lower(encoding);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "utf-8" || lower == "utf8";
}

}  // namespace

LoadedDefinitions::BytesObserver ByteChecks::Observer() {
    return [this](const std::string& path, std::string_view bytes) { return Read(path, bytes); };
}

const ByteFindings* ByteChecks::Of(const std::string& path) const {
    const auto found = m_files.find(path);
    return found == m_files.end() ? nullptr : &found->second;
}

MarkupVisitor* ByteChecks::Read(const std::string& path, std::string_view bytes) {
    const auto [entry, first] = m_files.try_emplace(path);
    if (!first) return nullptr;  // a second load of the file: reported as such
    ByteFindings& findings = entry->second;
    findings.wideEncoding = WideEncoding(bytes, findings.byteOrderMark);
    if (!findings.wideEncoding.empty()) return nullptr;
    TextPositions positions(bytes);
    std::size_t encodingAt = 0;
    const std::string_view encoding = DeclaredEncoding(bytes, encodingAt);
    if (!encoding.empty() && !NamesUtf8(encoding)) {
        findings.declaredEncoding = encoding;
        findings.declaredEncodingAt = positions.At(encodingAt);
    }
    const Utf8Faults faults = FindUtf8Faults(bytes);
    if (faults.count > 0) {
        findings.notUtf8 = faults.count;
        findings.firstNotUtf8 = positions.At(faults.first);
    }
    const std::size_t nul = bytes.find('\0');
    if (nul != npos) findings.firstNul = positions.At(nul);
    const std::size_t control = FirstControlCharacter(bytes);
    if (control != npos) {
        findings.controlCharacters = static_cast<std::size_t>(
            std::count_if(bytes.begin() + control, bytes.end(), IsControlCharacter));
        findings.firstControlCharacter = static_cast<unsigned char>(bytes[control]);
        findings.firstControlCharacterAt = positions.At(control);
    }
    findings.mentionsSuppression =
        memmem(bytes.data(), bytes.size(), kSuppressionWord, std::strlen(kSuppressionWord)) !=
        nullptr;
    m_markup.Start(bytes, findings.markup);
    return &m_markup;
}

}  // namespace channeldef::tool
