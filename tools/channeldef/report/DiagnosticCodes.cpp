// The table of codes (DiagnosticCodes.h): one row per code, kept sorted by code, so that
// FindDiagnosticCode is a binary search and rows added in their place merge easily. InternedCode
// (Diagnostics.h) is here too: a known code is the table's own text, any other is kept for the
// life of the process in a set under a mutex.
#include "DiagnosticCodes.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>

#include "DefinitionSet.h"
#include "Suggestions.h"

namespace channeldef::tool {

namespace {

// One severity stands in each row, yet the texts of some rows describe findings of both kinds:
// kAmbiguousUrn is an error when the two definitions differ and a warning when they are alike, and
// kMissingUrn is a warning while nothing else is lost. Both rows carry kError, so the severity of
// a given finding cannot be read off its row alone. The rows whose texts speak of an I/O error and
// exit code 2 (kCannotOpen, kCannotRead, kUnusablePath) are kError too.
constexpr Severity kError = Severity::Error;
// A warning row may still describe content that a host never gets, as kDuplicateUrn and
// kIgnoredSection do, while an error row may describe a file that the library reads in full, as
// kCdataEndInText does. Whether the library copes is thus not what divides the two, which matters
// when choosing the severity of a new row.
constexpr Severity kWarning = Severity::Warning;

// One row per code, sorted by code, so that rows added at their place merge easily.
const std::vector<DiagnosticCode> kCodes = {
    {code::kAmbiguousUrn, kError, "a URN is defined twice in one directory",
     "Two files of one directory define the same URN. Which one lookups return depends on the "
     "order in which the file system lists the directory, which may differ between devices. "
     "It is an error when the two definitions differ and a warning when they are alike; keep "
     "one of them."},
    {code::kAttribute, kWarning, "attributes are never read",
     "The library reads keys as child elements only; an attribute such as <channel urn=\"...\"> "
     "is ignored, so the host never sees its value. Write the value as a child element, "
     "<urn>...</urn>."},
    {code::kBadInteger, kError, "an integer key that does not convert",
     "An integer key, such as <index> or <defaultReadIndex>, holds text that is not a 32-bit "
     "integer. The library fails the definition, and every channel using it cannot be "
     "extracted. Write a decimal integer."},
    {code::kBaseCycle, kError, "base channels that come back to the channel",
     "A chain of <baseTypeUrn> references comes back to where it started, so the library can "
     "extract none of its channels. It is reported once per cycle, at the cycle's first "
     "channel in merge order, and each other channel of the cycle and each channel built on it "
     "is named in a note. Break the chain at one channel."},
    {code::kCannotOpen, kError, "a definition file that cannot be opened",
     "The file is listed in a definition directory but cannot be opened, for the system's "
     "reason given (such as \"Permission denied\"). A host loses everything it defines. Fix "
     "the file's permissions or remove it. This is an I/O error: check exits with 2."},
    {code::kCannotRead, kError, "a definition file that cannot be read",
     "The file cannot be read whole: a read error, not a regular file, or larger than the "
     "library reads. A host loses everything it defines. This is an I/O error: check exits "
     "with 2."},
    {code::kCdataEndInText, kError, "']]>' in text",
     "XML allows ]]> only as the end of a CDATA section, so editors and other XML tools "
     "reject the file, although the library reads it. Write ]]&gt;."},
    {code::kChannelFails, kError, "the library cannot extract the channel",
     "The library fails the channel and check finds no cause in the files. Run check -v to see "
     "the library's own messages about it."},
    {code::kDeclaredEncoding, kWarning, "the XML declaration names an encoding other than UTF-8",
     "The library ignores the declared encoding and passes the bytes on as they are, so a host "
     "gets them in another encoding than the file claims. Save the file as UTF-8 and declare "
     "encoding=\"utf-8\"."},
    {code::kDefaultIndexOutOfRange, kWarning, "a default index beyond the channel's record",
     "<defaultReadIndex> or <defaultWriteIndex> names a position that the channel's record "
     "does not hold. A host that reads or writes by default reaches no data point. Name the "
     "index of one of the channel's data points, or -1 for none."},
    {code::kDefaultNamespace, kWarning, "a default namespace on <definitions>",
     "With xmlns=\"...\" on the root, namespace-aware tools put every element in that "
     "namespace, so the schema finds no declaration for it and validation fails. The "
     "library ignores namespaces, so hosts are unaffected, but editor support is lost. "
     "Remove the attribute, or bind the schema with xsi:noNamespaceSchemaLocation."},
    {code::kDoctype, kWarning, "a document type declaration, which the library ignores",
     "The library skips the DOCTYPE, so the entities and attribute defaults it declares "
     "never reach a host, while XML tools apply them. Files that depend on it mean "
     "different things to the library and to editors. Remove the declaration and write out "
     "what it provided."},
    {code::kDuplicateAttribute, kError, "an attribute given twice",
     "XML allows each attribute once per start tag, so editors and other XML tools reject "
     "the file. The library keeps both, and a host asking for the XML text sees both. "
     "Remove one."},
    {code::kDuplicateIndex, kWarning, "two data points of a channel with the same index",
     "A later data point with an index already used replaces the earlier one in the record, "
     "so a host never sees the first. Give each data point its own index."},
    {code::kDuplicateName, kWarning, "two data points of a record with one name",
     "The index query answers the first data point with the name, so a host asking by name "
     "never reaches the other. Give each data point of a channel its own <dataPointName>."},
    {code::kDuplicateUrn, kWarning, "a later definition of a URN already defined",
     "The first definition of a URN in merge order is the one every lookup answers; the later "
     "one is never read, and nothing else in it is checked. Remove it, or give it its own URN "
     "if it is meant to be another definition."},
    {code::kEmptyFile, kWarning, "a definition file without an element",
     "The file holds no element, so it contributes nothing; a file cut off or written "
     "unfinished often looks like this. Fill it or remove it."},
    {code::kEmptyPath, kWarning, "an empty path in the path list",
     "The ';'-separated path list holds an empty entry, as a trailing ';' gives. The library "
     "skips it; a host configured like this may be missing a directory that was meant to be "
     "there. Remove the empty entry."},
    {code::kEmptySet, kError, "the set defines nothing",
     "The configured paths hold no definition file, or their files hold no definition at all. "
     "A host that loads this set finds no channel, data point type or value type. Check the "
     "path list and the files' root elements and sections."},
    {code::kEmptyUrn, kWarning, "an empty <urn>",
     "The definition answers lookups of the empty URN, and a channel record with an empty URN "
     "looks like the empty record of a failed read. Give it its URN."},
    {code::kEntityReference, kError, "an entity reference the library does not expand",
     "The library replaces only &amp;, &lt;, &gt;, &quot;, &apos; and character "
     "references, so a host gets &vendor; literally. XML tools replace it with the "
     "DOCTYPE's definition, or reject the file when there is none. Write the text itself "
     "instead of the reference."},
    {code::kHyphensInComment, kError, "'--' inside a comment",
     "XML forbids -- inside a comment and a comment ending in --->. Editors and other XML "
     "tools reject the file, although the library reads it. Rewrite the comment without "
     "double hyphens."},
    {code::kIgnoredSection, kWarning, "a second section of the same name",
     "The library reads only the first <channels>, <dataPoints> or <values> section of a "
     "file; the definitions of a second one never reach a host. Move them into the first "
     "section."},
    {code::kInvalidCharacter, kError, "a character that XML does not allow",
     "The file holds a control character other than tab, LF and CR, either raw or as a "
     "character reference such as &#1;, or a reference to a surrogate or U+FFFE/U+FFFF. "
     "The library passes it on to hosts (and stops reading at a raw NUL byte), but "
     "editors, xmllint and the schema reject the file. Remove the character or write what "
     "was meant."},
    {code::kInvalidName, kError, "not an XML name",
     "Element and attribute names must start with a letter, '_' or ':' and hold only "
     "letters, digits, '-', '.', '_' and ':'. The library reads a name like "
     "<1description>, but editors and other XML tools reject the file, and no lookup reads "
     "such an element. Rename it."},
    {code::kLoadedTwice, kWarning, "the same file is loaded again",
     "The library reads the same file a second time: its directory is configured twice, also "
     "under two spellings such as defs;./defs, or a link leads to it. Lookups find the "
     "definitions of the first load, so the second only costs time and memory. Configure each "
     "directory once."},
    {code::kMalformedXml, kError, "markup that XML forbids but the library reads",
     "An end tag that does not match its start tag, a bare '&', and the like: the library "
     "reads the file, but editors, schema validators and other XML tools reject it, and "
     "another reader may read it differently. Fix the markup."},
    {code::kMisplacedDeclaration, kError, "an XML declaration that is not at the start",
     "The <?xml ...?> declaration must be the very first characters of the file, before "
     "any blank line or space (a byte order mark may come before it). Other XML tools "
     "reject the file otherwise. Move it to the top or remove it."},
    {code::kMissingKey, kError, "a required key is missing",
     "A definition lacks a key that the library needs to build its record, such as "
     "<channelName> or <description>. The library fails it, and the channels that use it "
     "cannot be extracted. Add the key."},
    {code::kMissingUrn, kError, "a definition without <urn>",
     "A definition without <urn> cannot be looked up; it is a warning while nothing else is "
     "lost. It is an error when it ends the searches for the definitions after it: the "
     "library stops at it, so those cannot be found. Add its <urn>, or remove it."},
    {code::kMixedContent, kError, "an element that mixes text and child elements",
     "The library keeps only the element's own text, its pieces joined without space: "
     "<description>Speed <b>in</b> rpm</description> gives \"Speedrpm\". A host gets text "
     "the file does not show. Keep key elements to plain text, or escape markup meant as "
     "text (&lt;b&gt;)."},
    {code::kNegativeIndex, kWarning, "a data point with a negative index",
     "The library leaves data points with a negative <index> out of the record, so a host "
     "never sees them. Give the data point an index of 0 or more."},
    {code::kNestedTooDeep, kError, "elements nest deeper than 32 levels",
     "The library refuses a file whose elements nest deeper than 32 levels; a host loses "
     "everything in it. Definition files need only a few levels: look for unclosed tags."},
    {code::kNoDataPoints, kWarning, "a channel without data points and without a base channel",
     "The channel's record holds no data point, so a host can read or write nothing through "
     "it. Add data points or a <baseTypeUrn>."},
    {code::kNoSections, kWarning, "<definitions> holds none of the three sections",
     "The file has a <definitions> root but no <channels>, <dataPoints> or <values> section, "
     "so it defines nothing. Put the definitions into their sections."},
    {code::kNonBooleanFlag, kWarning, "a flag other than true or false",
     "<read>, <write>, <event> or <eventAlways> holds text other than true or false. The "
     "library passes the text on unchanged, and hosts that expect a boolean may read it either "
     "way. Write true or false."},
    {code::kNotUtf8, kError, "bytes that are not UTF-8",
     "The file holds bytes that are not well-formed UTF-8, such as Latin-1 letters. The "
     "library passes them on as they are, and a host that expects UTF-8 shows them garbled or "
     "rejects them. Save the file as UTF-8."},
    {code::kNotWellFormed, kError, "the file is not well-formed XML",
     "The library's parser stops at the place given and reads nothing of the file, so a host "
     "loses every definition in it. Fix the markup there; a file cut off ends like this."},
    {code::kRepeatedKey, kWarning, "a key given twice",
     "A definition holds the same key twice; the first counts and the second is never read. "
     "Remove one of them."},
    {code::kSecondRoot, kError, "a second root element",
     "XML allows exactly one top-level element, so other tools reject the file. The "
     "library reads only the first <definitions> and ignores every other top-level "
     "element. Merge the content into one root or split the file."},
    {code::kSkippedFile, kWarning, "a file named like a definition file that is never read",
     "Discovery passes over A.XML, a.xml.bak, dangling links and loops of links, directories, "
     "and FIFOs or links to devices named *.xml; the message says which it is. Rename the file "
     "or replace it with a regular file."},
    {code::kSparseIndex, kWarning, "a large or sparse index",
     "The record holds every position up to the highest <index>, with fillers for those "
     "unused, and a host builds and copies all of them whenever it reads the channel. Number "
     "the data points densely from 0."},
    {code::kUnreadElement, kWarning, "an element that no lookup reads",
     "The element is in a place where the library reads nothing: a misspelled key, a section "
     "child that is not a definition, anything outside the first <definitions>. A host never "
     "sees its content. Correct its name or move it; check suggests the name it probably "
     "means. Elements in a namespace of their own (<n:note xmlns:n=\"urn:my-notes\">) are not "
     "reported, and a misspelled required key comes before the missing-key error it causes."},
    {code::kUnresolvedReference, kError, "a reference that no lookup finds",
     "A <baseTypeUrn>, <dataPointTypeUrn> or <valueTypeUrn> names a URN that no lookup "
     "finds. The library fails the definition, and the channels that use it cannot be "
     "extracted. Correct the URN (check suggests the nearest defined one) or define it."},
    {code::kUnusablePath, kError, "a configured path that cannot be used",
     "The path is missing, not a directory or regular file, or cannot be searched; the "
     "message gives the system's reason. When a directory's name holds a ';', the library "
     "splits it into two paths, and the message says so. The library goes on with the other "
     "paths, so a host misses what this one should hold. This is an I/O error: check exits "
     "with 2."},
    {code::kUnusedSuppression, kWarning, "a suppression comment that silences nothing",
     "A <!-- channeldef-ignore: CODE --> comment names an unknown code, or no diagnostic of "
     "that code lies within the element after it. Remove the comment or the code, so that "
     "suppressions do not hide the next real problem there."},
    {code::kWideEncoding, kError, "the file is UTF-16 or UTF-32",
     "The file is encoded in UTF-16 or UTF-32, with or without a byte order mark. The "
     "library reads files as UTF-8 bytes and finds nothing in such a file, so a host gets "
     "none of its definitions. Save the file as UTF-8."},
    {code::kWrongKind, kError, "a reference names a definition of another kind",
     "A <baseTypeUrn>, <dataPointTypeUrn> or <valueTypeUrn> names a URN that is not defined as "
     "the kind the key expects, but is defined as another: a data point type given as a base "
     "channel, say. The library looks references up only in their own kind, so the lookup "
     "fails and every channel that uses it fails. Name a definition of the right kind."},
    {code::kWrongRoot, kWarning, "the root element is not <definitions>",
     "The library reads only files whose root element is <definitions>; this file "
     "contributes nothing to a host. Correct the root element's name."},
};

}  // namespace

// Hands out the table itself, not a copy, in ascending order of code. Since kCodes is const and
// has static storage, references and pointers to its rows stay valid until the statics are
// destroyed at exit. The vector is filled during dynamic initialization, so this function and the
// ones below must not be called from the initializer of a static object in another source file,
// which may run before the table exists.
const std::vector<DiagnosticCode>& DiagnosticCodes() { return kCodes; }

// The result points into kCodes and is null for a code without a row, so a caller must test it
// before use. Only the exact text matches: letter case counts, and a prefix of a code or a code
// with a space after it is not found. The function changes nothing and takes no lock, so threads
// may call it at the same time.
const DiagnosticCode* FindDiagnosticCode(std::string_view code) {
    // Finds the first row whose code is not less than the one asked for, in about six comparisons
    // for the 49 rows here. The order that counts is that of the code texts as string_view
    // compares them, not that of the constants' names: a row put in the wrong place can make its
    // own code, or others, impossible to find although they are in the table. The comparison takes
    // the row first and the text second, as lower_bound calls it; upper_bound would pass them the
    // other way round.
    const auto found = std::lower_bound(
        kCodes.begin(), kCodes.end(), code,
        [](const DiagnosticCode& entry, std::string_view c) { return entry.code < c; });
    // The search gives a place, not a match, so two cases are ruled out here. A code that sorts
    // after every row yields end(), which must be tested first because it cannot be dereferenced.
    // A code that falls between two rows yields the later one: with rows "b" and "d", asking for
    // "c" stops at "d", whose text differs, and the answer is null. For a match, &*found turns the
    // iterator into a plain pointer to the row.
    return found != kCodes.end() && found->code == code ? &*found : nullptr;
}

// Exchanges a view of the caller's text for one of equal text that does not depend on the caller's
// buffer, so a code may be built in a temporary string and the result kept after that string is
// gone. Equal codes give views of the very same characters, whether they come from the table or
// from the set.
std::string_view InternedCode(std::string_view code) {
    // The table is asked first and without the lock, which it does not need because it never
    // changes once built; known codes therefore never wait for one another and never enter the
    // set. The row's own text is returned rather than the argument: the characters are the same,
    // but the argument may point into a string that ends with the caller.
    if (const DiagnosticCode* known = FindDiagnosticCode(code)) return known->code;
    // Codes outside the table are rare (tests make them); diff checks its releases on two threads.
    static std::mutex guard;
    // Views into these strings are handed out, so an element must never move or be erased. A set
    // keeps each element in a node of its own, which later insertions leave where it is; in a
    // vector, growth would move the string objects, and short texts stored inside them would leave
    // earlier views dangling. The set holds one entry per distinct unknown code and does not
    // shrink. Its first construction is thread-safe by the language's rule for local statics.
    static std::set<std::string, std::less<>> others;
    // Held until the function returns, so it covers both the insertion and the making of the
    // returned view. Readers of that view need no lock afterwards, because insertions by other
    // threads do not touch the characters of an element already there. The lock is also released
    // if the insertion throws for lack of memory.
    const std::lock_guard<std::mutex> lock(guard);
    // emplace copies the text into a string of the set and returns an iterator and a flag; `first`
    // is the new element or, for a code seen before, the one already there. Asking twice for
    // "x-test" thus stores it once and returns the same view both times. The view is made from the
    // element in the set, not from a temporary.
    return *others.emplace(code).first;
}

// Builds the text only and does not look the code up: the caller must already know that it is not
// in the table, for instance from a null FindDiagnosticCode, since a known code would be called
// unknown as well. The message has no line end.
std::string UnknownCodeMessage(std::string_view code) {
    // Suggestion takes plain names, not rows, so the codes are gathered anew on each call. The
    // list holds views into the table, which outlives it, and no text is copied.
    std::vector<std::string_view> codes;
    // Only codes of the table are candidates. Those that InternedCode keeps in its set are left
    // out, so the message never proposes a code that the table does not explain.
    for (const DiagnosticCode& entry : kCodes) codes.push_back(entry.code);
    // An empty result is taken below to mean that there is nothing to propose; any other goes into
    // the message as it is, without quotes added here.
    const std::string nearest = Suggestion(code, codes);
    // Gives "unknown code 'abc' (channeldef explain lists the codes)", or, with a suggestion
    // "abd", "unknown code 'abc'; did you mean abd? (channeldef explain lists the codes)". The
    // parentheses around the choice are needed because + binds more tightly than ?:, and the code
    // is made a std::string first so that + can join it.
    return "unknown code '" + std::string(code) + "'" +
           (nearest.empty() ? std::string() : "; did you mean " + nearest + "?") +
           " (channeldef explain lists the codes)";
}

}  // namespace channeldef::tool
