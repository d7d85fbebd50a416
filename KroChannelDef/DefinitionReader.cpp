#include "DefinitionReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/property_tree/xml_parser.hpp>
#include <cerrno>
#include <cstdint>
#include <istream>
#include <streambuf>

namespace channeldef {

namespace {

namespace xml = boost::property_tree::xml_parser;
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

// Offset past the start tag whose name starts at `at`, read as the reader reads it: the name,
// then attributes of the form name = "value" or name = 'value', then '>' or "/>" (`empty`).
// npos when the tag is not well-formed.
std::size_t AfterStartTag(std::string_view text, std::size_t at, bool& empty) {
    at = Skip(text, Skip(text, at, kElementName), kSpace);
    while (at < text.size() && Is(text[at], kAttributeName)) {
        at = Skip(text, Skip(text, at, kAttributeName), kSpace);
        if (at >= text.size() || text[at] != '=') return npos;
        at = Skip(text, at + 1, kSpace);
        if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return npos;
        at = text.find(text[at], at + 1);
        if (at == npos) return npos;
        at = Skip(text, at + 1, kSpace);
    }
    if (text.substr(at, 1) == ">") {
        empty = false;
        return at + 1;
    }
    if (text.substr(at, 2) == "/>") {
        empty = true;
        return at + 2;
    }
    return npos;
}

// A read-only stream buffer over bytes already in memory; reading never writes to them.
class MemoryBuffer : public std::streambuf {
public:
    explicit MemoryBuffer(const std::string& bytes) {
        char* begin = const_cast<char*>(bytes.data());
        setg(begin, begin, begin + bytes.size());
    }
};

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

// Reads up to `size` bytes into `buffer`; fewer only at the end of the file.
std::size_t ReadUpTo(int descriptor, char* buffer, std::size_t size, const std::string& file) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(descriptor, buffer + done, size - done);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            throw xml::xml_parser_error("read error", file, 0);
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

}  // namespace

std::string ReadDefinitionBytes(const std::string& file) {
    // Non-blocking, so that a FIFO put in the file's place cannot stall the open; no controlling
    // terminal from a device.
    const Descriptor descriptor(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (descriptor.Get() < 0) throw xml::xml_parser_error("cannot open file", file, 0);
    struct stat status {};
    if (::fstat(descriptor.Get(), &status) != 0) throw xml::xml_parser_error("read error", file, 0);
    if (!S_ISREG(status.st_mode)) throw xml::xml_parser_error("not a regular file", file, 0);

    std::string bytes;
    if (static_cast<std::uintmax_t>(status.st_size) > bytes.max_size()) {
        throw xml::xml_parser_error("file too large", file, 0);
    }
    bytes.resize(static_cast<std::size_t>(status.st_size));
    bytes.resize(ReadUpTo(descriptor.Get(), bytes.data(), bytes.size(), file));
    if (status.st_size == 0) {
        // A stored empty file has nothing more to give; a synthetic file has no size to bound it.
        char probe;
        if (ReadUpTo(descriptor.Get(), &probe, 1, file) != 0) {
            throw xml::xml_parser_error("not a regular file", file, 0);
        }
    }
    return bytes;
}

std::size_t FindTooDeepElement(std::string_view text, int maxDepth) {
    text = text.substr(0, text.find('\0'));
    int depth = 0;
    for (std::size_t at = text.find('<'); at != npos; at = text.find('<', at)) {
        const std::string_view markup = text.substr(at + 1);
        std::size_t next;
        switch (markup.empty() ? '\0' : markup[0]) {
            case '/':
                if (depth > 0) --depth;
                next = After(text, ">", at);
                break;
            case '?':
                next = After(text, "?>", at + 2);
                break;
            case '!':
                if (markup.substr(0, 3) == "!--") {
                    next = After(text, "-->", at + 4);
                } else if (markup.substr(0, 8) == "![CDATA[") {
                    next = After(text, "]]>", at + 9);
                } else if (markup.substr(0, 8) == "!DOCTYPE" && markup.size() > 8 &&
                           Is(markup[8], kSpace)) {
                    next = AfterDoctype(text, at + 10);
                } else {
                    next = After(text, ">", at + 2);
                }
                break;
            default: {
                bool empty = false;
                next = AfterStartTag(text, at + 1, empty);
                if (next != npos && !empty && ++depth > maxDepth) return at;
            }
        }
        // Markup that is not well-formed: the reader reports it.
        if (next == npos) return npos;
        at = next;
    }
    return npos;
}

void ReadDefinitionFile(const std::string& file, boost::property_tree::ptree& document, int flags) {
    ParseDefinitionText(ReadDefinitionBytes(file), file, document, flags);
}

void ParseDefinitionText(const std::string& bytes, const std::string& file,
                         boost::property_tree::ptree& document, int flags) {
    if (const std::size_t tooDeep = FindTooDeepElement(bytes, kMaxElementDepth); tooDeep != npos) {
        const auto line = std::count(bytes.begin(), bytes.begin() + tooDeep, '\n') + 1;
        throw xml::xml_parser_error(
            "elements nested deeper than " + std::to_string(kMaxElementDepth) + " levels", file,
            static_cast<unsigned long>(line));
    }
    MemoryBuffer buffer(bytes);
    std::istream stream(&buffer);
    try {
        xml::read_xml(stream, document, flags);
    } catch (const xml::xml_parser_error& error) {
        // Read from memory the reader knows no file name; give it the file's.
        throw xml::xml_parser_error(error.message(), file, error.line());
    }
}

}  // namespace channeldef
