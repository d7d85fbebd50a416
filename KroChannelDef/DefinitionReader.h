// Reads one definition file the way Boost's read_xml does with the flags no_comments and
// trim_whitespace, with the syntax, texts and errors of the parser read_xml wraps, but in one scan
// into the compact store's arrays instead of a property tree (DefinitionScanner.h). A file whose
// elements nest too deep for a host thread with a small stack is rejected first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "DefinitionScanner.h"
#include "DefinitionStore.h"
#include "ReadBuffer.h"
#include "ReadFailure.h"
#include "TextPosition.h"

namespace channeldef {

// Deepest element nesting accepted; the root element is at level 1. Definition files need five
// levels. Reading, copying, writing and destroying a tree recurse once per level, so this bound
// keeps them well inside a 256 KiB thread stack, unoptimised and sanitizer builds included.
constexpr int kMaxElementDepth = 32;

// The largest definition file read. A larger one is refused by its size before a byte is read,
// so that a sparse or runaway file is not read whole first. No build could use one: the device's
// 32-bit address space is 4 GiB in all, and a file's texts in the store have 32-bit offsets. The
// bound is the same on every build, so that the host refuses what the device must; a build whose
// strings hold less (half a 32-bit address space) refuses beyond that.
constexpr std::uintmax_t kLargestDefinitionFile = UINT32_MAX;

// What the nesting scan passes, by offsets into the text, in document order: start tags with
// their names (after their attributes), end tags with the names they give, character data
// between markup, attribute names and values between their quotes, and other markup (comments,
// CDATA sections, processing instructions, document type declarations) from its '<' to past its
// end. A scan that reaches the end of the text says so; one that stops at markup that the text
// ends in (a comment, a tag or an attribute value without its end) names where that begins:
// the '<', or the opening quote.
class MarkupVisitor {
public:
    virtual ~MarkupVisitor() = default;
    virtual void StartTag(std::size_t /*at*/, std::string_view /*name*/, bool /*empty*/) {}
    virtual void EndTag(std::size_t /*at*/, std::string_view /*name*/) {}
    virtual void CharacterData(std::size_t /*begin*/, std::size_t /*end*/) {}
    virtual void AttributeName(std::size_t /*begin*/, std::size_t /*end*/) {}
    virtual void AttributeValue(std::size_t /*begin*/, std::size_t /*end*/) {}
    virtual void OtherMarkup(std::size_t /*begin*/, std::size_t /*end*/) {}
    virtual void TextEnd(std::size_t /*at*/) {}
    virtual void Unended(std::size_t /*at*/) {}
};

// Reads the bytes of `file` into `bytes`, the one way the library reads files. Opening never
// blocks and the descriptor is not inherited by child processes. Only a regular file is read (a
// link to one included), and at most as many bytes as its size when it was opened: a file that
// keeps growing cannot keep the reader busy. Fails when the file cannot be opened or read, is
// larger than kLargestDefinitionFile or than a string can hold ("file too large"), or is
// something else than a stored regular file: a FIFO, a device, a directory, or a file that
// reports size 0 yet yields bytes, as the kernel's /proc files do.
ReadFailure ReadDefinitionBytes(const std::string& file, std::string& bytes);
ReadFailure ReadDefinitionBytes(const std::string& file, ReadBuffer& bytes);
// The same for any file of at most `largest` bytes that is read whole, such as a tool's own
// input: one way to read a file for the library and its tools.
ReadFailure ReadRegularFile(const std::string& file, std::string& bytes, std::uintmax_t largest);

// Reads `file` as read_xml(file, tree, no_comments | trim_whitespace) does, from the bytes that
// ReadDefinitionBytes gives, with the same failures for a file that cannot be opened, read or
// parsed (the character conversion of a narrow stream leaves bytes as they are in every locale),
// and keeps in `sections` what the store merges: the first `channels`, `dataPoints` and `values`
// elements of the first `definitions` element. Texts are the element's data as the tree would
// hold it; element and attribute names are interned in `keys`. A file nested deeper than
// kMaxElementDepth fails naming the line. Raises only what memory or a block's bounds raise.
ReadFailure ReadDefinitionFile(const std::string& file, KeyTable& keys, FileSections& sections,
                               const ScanOptions& options = {});

// The same for `bytes`, the contents of a file; a text the parser rejects is left changed as the
// parser changes its buffer. `markup`, when given, sees the nesting scan's markup (ScanElements),
// told by the same single pass over the text that reads it.
ReadFailure ParseDefinitionBytes(std::string& bytes, KeyTable& keys, FileSections& sections,
                                 const ScanOptions& options = {}, MarkupVisitor* markup = nullptr);
// The same with the scan's buffers in `scratch`, which a caller reading many files keeps.
ReadFailure ParseDefinitionBytes(std::string& bytes, KeyTable& keys, FileSections& sections,
                                 ScanScratch& scratch, const ScanOptions& options = {},
                                 MarkupVisitor* markup = nullptr);
ReadFailure ParseDefinitionBytes(MutableText bytes, KeyTable& keys, FileSections& sections,
                                 ScanScratch& scratch, const ScanOptions& options = {},
                                 MarkupVisitor* markup = nullptr);

// Offset of the first start tag in `text` nested deeper than `maxDepth` (an empty-element tag
// included), or npos. Exact for every text the reader accepts, read with the reader's own
// syntax: markup inside comments, CDATA sections, processing instructions, document type
// declarations and quoted attribute values does not count, an empty-element tag opens no level
// below it, and the text ends at its first NUL byte. Where the
// text is not well-formed, the reader reports it. The scan's markup goes to `visitor` when given:
// in a text the reader accepts, its start tags are the elements of its tree in pre-order.
std::size_t ScanElements(std::string_view text, int maxDepth, MarkupVisitor* visitor);
std::size_t FindTooDeepElement(std::string_view text, int maxDepth);
// Where the markup at the '<' `at` ends that the nesting scan skips: past the "?>" of a processing
// instruction, the "-->" of a comment, the "]]>" of a CDATA section, or the '>' of other markup
// opened by "<!", for a document type declaration the first one outside the brackets of its
// internal subset; npos when the text ends first, 0 when no such markup starts at `at`.
std::size_t PastOtherMarkup(std::string_view text, std::size_t at);

// A character of an element name as the reader reads names: all but white space, '/', '>', '?'
// and NUL. Quotes belong to the name.
bool IsElementNameCharacter(char c);

// One tag at the '<' at `at`, read with the reader's names but tolerantly, for a text that may be
// unfinished (an editor's): its name, whether it ends an element or is empty, and where it ends,
// past its '>' (quoted text may hold '>'), or npos when a '<' or the text's end comes first.
struct TagRead {
    std::string_view name;
    bool closing = false;
    bool empty = false;
    std::size_t end = std::string_view::npos;
};
TagRead ReadTagAt(std::string_view text, std::size_t at);
// The same scan taken up at `from`, where the scan from the start of `text` ends a piece of
// markup (or at 0) with `depth` elements open, having told `visitor` of everything before it:
// what it tells and returns from there on is what ScanElements tells and returns.
std::size_t ScanElementsFrom(std::string_view text, std::size_t from, int depth, int maxDepth,
                             MarkupVisitor* visitor);

}  // namespace channeldef
