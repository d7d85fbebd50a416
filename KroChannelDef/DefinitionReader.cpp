// Reading definition files (DefinitionReader.h): the one way the library opens and reads a file,
// the nesting check run before a scan, and the failures in the words the library logs.
#include "DefinitionReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <new>
#include <stdexcept>

#include "DefinitionScanner.h"

namespace channeldef {

std::string ReadFailureText(const ReadFailure& failure, const std::string& file) {
    std::string text = file.empty() ? std::string("<unspecified file>") : file;
    if (failure.line > 0) text += "(" + std::to_string(failure.line) + ")";
    return text + ": " + failure.message;
}

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Character classes as the reader sees them, looked up by byte. An element name runs to white
// space, '/', '>' or '?'; an attribute name also stops at '<', '=' and '!'. Other characters,
// quotes among them, belong to the name.
enum CharClass : unsigned char { kSpace = 1, kElementName = 2, kAttributeName = 4 };

constexpr std::array<unsigned char, 256> MakeCharClasses() {
    std::array<unsigned char, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        const bool elementName = c != 0 && !space && c != '/' && c != '>' && c != '?';
        const bool attributeName = elementName && c != '<' && c != '=' && c != '!';
        classes[c] =
            static_cast<unsigned char>((space ? kSpace : 0) | (elementName ? kElementName : 0) |
                                       (attributeName ? kAttributeName : 0));
    }
    return classes;
}

constexpr std::array<unsigned char, 256> kCharClasses = MakeCharClasses();

bool Is(char c, CharClass charClass) {
    return (kCharClasses[static_cast<unsigned char>(c)] & charClass) != 0;
}

// Offset of the first character at or after `at` that is not of `charClass`.
std::size_t Skip(std::string_view text, std::size_t at, CharClass charClass) {
    while (at < text.size() && Is(text[at], charClass)) ++at;
    return at;
}

// Offset just past the first `terminator` at or after `from`, or npos.
std::size_t After(std::string_view text, std::string_view terminator, std::size_t from) {
    const std::size_t found = text.find(terminator, from);
    return found == npos ? npos : found + terminator.size();
}

// Offset past the '>' that ends a document type declaration whose body starts at `from`;
// brackets of an internal subset nest and may hold '>'.
std::size_t AfterDoctype(std::string_view text, std::size_t from) {
    int brackets = 0;
    for (std::size_t at = from; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '[') {
            ++brackets;
        } else if (c == ']' && brackets > 0) {
            --brackets;
        } else if (c == '>' && brackets == 0) {
            return at + 1;
        }
    }
    return npos;
}

// A start tag read as the reader reads it, from its name at `at` on: the name, then attributes
// of the form name = "value" or name = 'value', then '>' or "/>" (`empty`). `end` is npos when
// the tag is not well-formed, and `unended` then where the markup begins that the text ends in:
// the tag's '<', or an attribute value's opening quote; npos for another fault. The
// attributes' names and values go to `visitor` when given.
struct StartTag {
    std::string_view name;
    bool empty = false;
    std::size_t end = npos;
    std::size_t unended = npos;
};

StartTag ReadStartTag(std::string_view text, std::size_t at, MarkupVisitor* visitor) {
    StartTag tag;
    const std::size_t nameEnd = Skip(text, at, kElementName);
    tag.name = text.substr(at, nameEnd - at);
    const auto unended = [&tag, text, start = at](std::size_t stop) {
        if (stop >= text.size()) tag.unended = start - 1;  // its '<'
        return tag;
    };
    at = Skip(text, nameEnd, kSpace);
    while (at < text.size() && Is(text[at], kAttributeName)) {
        const std::size_t name = at;
        const std::size_t attributeNameEnd = Skip(text, at, kAttributeName);
        at = Skip(text, attributeNameEnd, kSpace);
        if (at >= text.size() || text[at] != '=') return unended(at);
        at = Skip(text, at + 1, kSpace);
        if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return unended(at);
        const std::size_t value = at + 1;
        at = text.find(text[at], value);
        if (at == npos) {
            tag.unended = value - 1;
            return tag;
        }
        if (visitor != nullptr) {
            visitor->AttributeName(name, attributeNameEnd);
            visitor->AttributeValue(value, at);
        }
        at = Skip(text, at + 1, kSpace);
    }
    if (text.substr(at, 1) == ">") {
        tag.end = at + 1;
    } else if (text.substr(at, 2) == "/>") {
        tag.empty = true;
        tag.end = at + 2;
    } else {
        return unended(at + (text.substr(at, 1) == "/" ? 1 : 0));
    }
    return tag;
}

// Closes the descriptor it holds.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
    ~Descriptor() {
        if (m_descriptor >= 0) ::close(m_descriptor);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_descriptor; }

private:
    int m_descriptor;
};

ReadFailure SystemFailure(ReadError error, const char* message) {
    return {error, message, 0, errno};
}

// Reads up to `size` bytes into `buffer`, fewer only at the end of the file; `done` says how
// many.
ReadFailure ReadUpTo(int descriptor, char* buffer, std::size_t size, std::size_t& done) {
    done = 0;
    while (done < size) {
        const ssize_t got = ::read(descriptor, buffer + done, size - done);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return SystemFailure(ReadError::kReadFailed, "read error");
        }
        done += static_cast<std::size_t>(got);
    }
    return {};
}

}  // namespace

namespace {

// Reads into `bytes` as they come, which may hold the bytes of a file read before: resizing a
// string clears only the part it adds, and a ReadBuffer clears nothing, so that a buffer kept
// from file to file is not cleared whole before every read.
template <typename Buffer>
ReadFailure ReadOver(const std::string& file, Buffer& bytes, std::uintmax_t largest) {
    // Non-blocking, so that a FIFO put in the file's place cannot stall the open; no controlling
    // terminal from a device.
    const Descriptor descriptor(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (descriptor.Get() < 0) return SystemFailure(ReadError::kCannotOpen, "cannot open file");
    struct stat status {};
    if (::fstat(descriptor.Get(), &status) != 0) {
        return SystemFailure(ReadError::kReadFailed, "read error");
    }
    if (!S_ISREG(status.st_mode)) return {ReadError::kNotRegularFile, "not a regular file", 0, 0};

    const auto size = static_cast<std::uintmax_t>(status.st_size);
    if (size > largest || size > bytes.max_size()) {
        return {ReadError::kTooLarge, "file too large", 0, 0};
    }
    // The string keeps room for its terminator, at which the scan of the text ends.
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    ReadFailure failure = ReadUpTo(descriptor.Get(), bytes.data(), bytes.size(), got);
    bytes.resize(got);
    if (failure || status.st_size != 0) return failure;
    // A stored empty file has nothing more to give; a synthetic file has no size to bound it.
    char probe;
    failure = ReadUpTo(descriptor.Get(), &probe, 1, got);
    if (failure) return failure;
    if (got != 0) return {ReadError::kNotRegularFile, "not a regular file", 0, 0};
    return {};
}

template <typename Buffer>
ReadFailure ReadInto(const std::string& file, Buffer& bytes,
                     std::uintmax_t largest = kLargestDefinitionFile) {
    ReadFailure failure = ReadOver(file, bytes, largest);
    if (failure) bytes.clear();
    return failure;
}

}  // namespace

ReadFailure ReadDefinitionBytes(const std::string& file, std::string& bytes) {
    return ReadInto(file, bytes);
}

ReadFailure ReadDefinitionBytes(const std::string& file, ReadBuffer& bytes) {
    return ReadInto(file, bytes);
}

ReadFailure ReadRegularFile(const std::string& file, std::string& bytes, std::uintmax_t largest) {
    return ReadInto(file, bytes, largest);
}

std::size_t PastOtherMarkup(std::string_view text, std::size_t at) {
    const std::string_view markup = text.substr(std::min(at + 1, text.size()));
    if (markup.substr(0, 1) == "?") return After(text, "?>", at + 2);
    if (markup.substr(0, 1) != "!") return 0;
    if (markup.substr(0, 3) == "!--") return After(text, "-->", at + 4);
    if (markup.substr(0, 8) == "![CDATA[") return After(text, "]]>", at + 9);
    if (markup.substr(0, 8) == "!DOCTYPE" && markup.size() > 8 && Is(markup[8], kSpace)) {
        return AfterDoctype(text, at + 10);
    }
    return After(text, ">", at + 2);
}

std::size_t ScanElements(std::string_view text, int maxDepth, MarkupVisitor* visitor) {
    return ScanElementsFrom(text, 0, 0, maxDepth, visitor);
}

std::size_t ScanElementsFrom(std::string_view text, std::size_t from, int depth, int maxDepth,
                             MarkupVisitor* visitor) {
    text = text.substr(0, text.find('\0'));
    std::size_t dataStart = std::min(from, text.size());
    for (std::size_t at = text.find('<', dataStart); at != npos; at = text.find('<', at)) {
        if (visitor != nullptr && at > dataStart) visitor->CharacterData(dataStart, at);
        const std::string_view markup = text.substr(at + 1);
        std::size_t next;
        std::size_t unended = at;  // where the markup begins that the text may end in
        bool other = true;         // markup other than a tag
        switch (markup.empty() ? '\0' : markup[0]) {
            case '/':
                other = false;
                if (depth > 0) --depth;
                next = After(text, ">", at);
                if (visitor != nullptr && next != npos) {
                    const std::size_t name = at + 2;
                    visitor->EndTag(at, text.substr(name, Skip(text, name, kElementName) - name));
                }
                break;
            case '?':
            case '!':
                next = PastOtherMarkup(text, at);
                break;
            default: {
                other = false;
                const StartTag tag = ReadStartTag(text, at + 1, visitor);
                next = tag.end;
                unended = tag.unended;
                if (next == npos) break;
                if (visitor != nullptr) visitor->StartTag(at, tag.name, tag.empty);
                // An empty-element tag is an element of its level too; it opens none below.
                if (depth + 1 > maxDepth) return at;
                if (!tag.empty) ++depth;
            }
        }
        // Markup that is not well-formed: the reader reports it.
        if (next == npos) {
            if (visitor != nullptr && unended != npos) visitor->Unended(unended);
            return npos;
        }
        if (visitor != nullptr && other) visitor->OtherMarkup(at, next);
        at = next;
        dataStart = next;
    }
    if (visitor != nullptr) {
        if (dataStart < text.size()) visitor->CharacterData(dataStart, text.size());
        visitor->TextEnd(text.size());
    }
    return npos;
}

bool IsElementNameCharacter(char c) { return Is(c, kElementName); }

TagRead ReadTagAt(std::string_view text, std::size_t at) {
    TagRead tag;
    std::size_t name = at + 1;
    if (name < text.size() && text[name] == '/') {
        tag.closing = true;
        ++name;
    }
    const std::size_t nameEnd = Skip(text, name, kElementName);
    tag.name = text.substr(name, nameEnd - name);
    char quote = 0;
    for (std::size_t i = nameEnd; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            tag.empty = text[i - 1] == '/';
            tag.end = i + 1;
            break;
        } else if (c == '<') {
            break;  // an unfinished tag
        }
    }
    return tag;
}

std::size_t FindTooDeepElement(std::string_view text, int maxDepth) {
    return ScanElements(text, maxDepth, nullptr);
}

ReadFailure ReadDefinitionFile(const std::string& file, KeyTable& keys, FileSections& sections,
                               const ScanOptions& options) {
    std::string bytes;
    const ReadFailure failure = ReadDefinitionBytes(file, bytes);
    if (failure) return failure;
    return ParseDefinitionBytes(bytes, keys, sections, options);
}

ReadFailure ParseDefinitionBytes(std::string& bytes, KeyTable& keys, FileSections& sections,
                                 const ScanOptions& options, MarkupVisitor* markup) {
    ScanScratch scratch;
    return ParseDefinitionBytes(bytes, keys, sections, scratch, options, markup);
}

ReadFailure ParseDefinitionBytes(std::string& bytes, KeyTable& keys, FileSections& sections,
                                 ScanScratch& scratch, const ScanOptions& options,
                                 MarkupVisitor* markup) {
    return ParseDefinitionBytes(MutableText{&bytes[0], bytes.size()}, keys, sections, scratch,
                                options, markup);
}

ReadFailure ParseDefinitionBytes(MutableText bytes, KeyTable& keys, FileSections& sections,
                                 ScanScratch& scratch, const ScanOptions& options,
                                 MarkupVisitor* markup) {
    return ScanDefinition(bytes, keys, scratch, options, kMaxElementDepth, markup, sections);
}

}  // namespace channeldef
