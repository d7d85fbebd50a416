// Checks before the definitions (FileChecks.h). A path or entry passed over is explained by
// asking the file system again (stat), in its own words; a skipped entry is reported once per
// directory entry, however often its directory is configured. Each file: a second load, a wide
// encoding or a failed read ends its checks, else its bytes (as found while it loaded) and its
// structure follow; an unended markup the reader fails in is reported where it begins.
#include "FileChecks.h"

#include <sys/stat.h>

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "DiagnosticCodes.h"
#include "Suggestions.h"
#include "Utf8.h"

namespace channeldef::tool {

namespace {

namespace fs = boost::filesystem;

// Each returns the diagnostic added, valid until the next one.
Diagnostic& Warn(Findings& findings, Location where, std::string_view code, std::string message) {
    return findings.At(findings.Add(Stage::kFiles, Severity::Warning, std::move(where),
                                    std::move(code), std::move(message)));
}

Diagnostic& Fail(Findings& findings, Location where, std::string_view code, std::string message) {
    return findings.At(findings.Add(Stage::kFiles, Severity::Error, std::move(where),
                                    std::move(code), std::move(message)));
}

// An error that makes the check an I/O error.
void FailIo(Findings& findings, Location where, std::string_view code, std::string message) {
    Fail(findings, std::move(where), std::move(code), std::move(message));
    findings.MarkIoError();
}

// ---------------------------------------------------------------------------------------------
// Paths and entries

// What a file type is, for people: "a FIFO", "a character device".
std::string TypeName(fs::file_type type) {
    switch (type) {
        case fs::regular_file:
            return "a regular file";
        case fs::directory_file:
            return "a directory";
        case fs::symlink_file:
            return "a symbolic link";
        case fs::fifo_file:
            return "a FIFO";
        case fs::socket_file:
            return "a socket";
        case fs::block_file:
            return "a block device";
        case fs::character_file:
            return "a character device";
        default:
            break;
    }
    return "of an unknown type";
}

// The system's words for why `path` (links followed) cannot be queried, such as "No such file
// or directory" or "Too many levels of symbolic links"; empty when it can.
std::string StatusFailure(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? std::string() : std::strerror(errno);
}

// Why discovery can use neither a directory nor a file at `path`.
std::string UnusableReason(const FoundPath& path) {
    const std::string failure = StatusFailure(path.path);
    if (!failure.empty()) return failure;
    if (path.status == PathStatus::kFailed) return Escaped(path.reason);  // a listing refused
    boost::system::error_code error;
    return "not a directory or a regular file: " + TypeName(fs::status(path.path, error).type());
}

// A configured path that a ';' in a directory's name cut apart: joined with its neighbours
// again, it names a directory. Empty when there is none.
std::string SplitDirectory(const std::vector<FoundPath>& paths, std::size_t at) {
    for (std::size_t first = 0; first <= at; ++first) {
        std::string joined = paths[first].path;
        for (std::size_t last = first + 1; last < paths.size(); ++last) {
            joined += ";" + paths[last].path;
            boost::system::error_code error;
            if (last >= at && fs::is_directory(joined, error)) return joined;
        }
    }
    return {};
}

void CheckPath(const std::vector<FoundPath>& paths, std::size_t at, Findings& findings) {
    const FoundPath& path = paths[at];
    if (path.Usable()) return;
    if (path.path.empty()) {
        Warn(findings, {}, code::kEmptyPath,
             "the definition path list holds an empty path (a \";\" too many?); the library "
             "reports it and goes on with the others");
        return;
    }
    std::string message = "the library cannot use the definition path \"" + Escaped(path.path) +
                          "\" (" + UnusableReason(path) + ") and skips it";
    const std::string directory = SplitDirectory(paths, at);
    if (!directory.empty()) {
        message += "; the library splits paths at ';': the directory \"" + Escaped(directory) +
                   "\" cannot be configured under its name";
    }
    FailIo(findings, {}, code::kUnusablePath, message);
}

std::string Lowered(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool IsRegularFile(const std::string& path) {
    boost::system::error_code error;
    return fs::is_regular_file(fs::status(path, error));
}

// Why a file whose name discovery does not take for a definition file's looks like one: a
// near miss of ".xml", as a regular file; empty when it does not.
std::string NearMissReason(const FoundEntry& entry) {
    const std::string lower = Lowered(fs::path(entry.path).filename().string());
    const bool endsInXml = lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".xml") == 0;
    const bool xmlInside = lower.find(".xml.") != std::string::npos;
    if (!endsInXml && !xmlInside) return {};
    if (!IsRegularFile(entry.path)) return {};
    return endsInXml ? "its extension is not exactly \".xml\" (the case counts)"
                     : "its name does not end in \".xml\"";
}

// Why an entry whose status cannot be had is passed over: a link that leads nowhere, or the
// system's reason, such as "Too many levels of symbolic links" for a loop of links.
std::string LinkFailure(const FoundEntry& entry) {
    const int failure = [&entry] {
        struct stat status {};
        return ::stat(entry.path.c_str(), &status) == 0 ? 0 : errno;
    }();
    if (failure == ENOENT) return "a symbolic link to nothing";
    if (failure == ELOOP)
        return "a loop of symbolic links (" + std::string(std::strerror(failure)) + ")";
    if (failure != 0)
        return "its status cannot be read (" + std::string(std::strerror(failure)) + ")";
    return "its status cannot be read (" + Escaped(entry.reason) + ")";
}

// What a file named like a definition file is instead of a regular file.
std::string NotRegularReason(const FoundEntry& entry) {
    switch (entry.type) {
        case fs::file_not_found:
            return LinkFailure(entry);
        case fs::directory_file:
            return "a directory; subdirectories are not searched";
        case fs::fifo_file:
        case fs::socket_file:
        case fs::block_file:
        case fs::character_file:
            return "not a regular file: " + TypeName(entry.type);
        default:
            break;
    }
    return "not a regular file";
}

// Why discovery passes over an entry that looks like a definition file; empty for the others.
std::string SkippedReason(const FoundEntry& entry) {
    switch (entry.status) {
        case EntryStatus::kOtherName:
            return NearMissReason(entry);
        case EntryStatus::kNotRegularFile:
            return NotRegularReason(entry);
        case EntryStatus::kStatusFailed:
            return LinkFailure(entry);
        case EntryStatus::kDefinitionFile:
            break;
    }
    return {};
}

// The directory entry itself, not what a link leads to: its directory's device and inode and its
// name, or the path when the directory cannot be queried.
std::string EntryIdentity(const std::string& path) {
    const fs::path entry(path);
    struct stat status {};
    const std::string directory = entry.has_parent_path() ? entry.parent_path().string() : ".";
    if (::stat(directory.c_str(), &status) != 0) return path;
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + "/" +
           entry.filename().string();
}

}  // namespace

void CheckPaths(const DiscoveryResult& discovery, Findings& findings) {
    for (std::size_t at = 0; at < discovery.paths.size(); ++at) {
        CheckPath(discovery.paths, at, findings);
    }
    // A directory configured twice, under one spelling or two, lists its entries twice.
    std::set<std::string> reported;
    for (const FoundEntry& entry : discovery.entries) {
        const std::string reason = SkippedReason(entry);
        if (reason.empty() || !reported.insert(EntryIdentity(entry.path)).second) continue;
        Warn(findings, {entry.path}, code::kSkippedFile,
             "not a definition file for the library: " + reason + "; it is never read");
    }
    if (discovery.files.empty()) {
        Fail(findings, {}, code::kEmptySet,
             "the configured paths hold no definition file; a host finds no channel at all");
    }
}

namespace {

// ---------------------------------------------------------------------------------------------
// Reading

// The system's words for a failure, such as "Permission denied", or the reader's.
std::string SystemReason(const ReadFailure& failure) {
    return failure.systemError != 0 ? std::strerror(failure.systemError) : failure.message;
}

// A text that the reader rejects because it ends inside markup: reported where that markup
// begins, the reader's words as a note at the line that it names. The text ends at the file's
// end or at its first NUL byte.
void FailUnended(const SourceFile& file, const ByteFindings& bytes, Findings& findings) {
    const ReadFailure& failure = file.loaded->failure;
    const UnendedMarkup& unended = bytes.markup.unended;
    const TextPosition nul = bytes.firstNul;
    const std::string end = nul.line == 0 ? "the file ends"
                                          : "the text ends at the NUL byte at line " +
                                                std::to_string(nul.line) + ":" +
                                                std::to_string(nul.column) + ",";
    const std::size_t error =
        findings.Add(Stage::kFiles, Severity::Error,
                     {file.Path(), unended.where.line, unended.where.column}, code::kNotWellFormed,
                     "not well-formed XML: " + end + " inside " + unended.what +
                         "; the library reads nothing of this file");
    Note stop;
    stop.where = Location{file.Path(), static_cast<int>(failure.line), 0};
    stop.message = "the library's reader stops here: " + failure.message;
    findings.At(error).EditNotes().push_back(std::move(stop));
}

// Reports a file that the library read nothing of; false when it read the file.
bool CheckReading(const SourceFile& file, const ByteFindings* bytes, Findings& findings) {
    const ReadFailure& failure = file.loaded->failure;
    const Location where{file.Path(), static_cast<int>(failure.line), 0};
    switch (failure.error) {
        case ReadError::kNone:
            return false;
        case ReadError::kMissing:
        case ReadError::kCannotOpen:
            FailIo(findings, where, code::kCannotOpen,
                   "cannot open the file: " + SystemReason(failure));
            break;
        case ReadError::kNotRegularFile:
            FailIo(findings, where, code::kCannotRead,
                   "cannot read the file: it is not a regular file (a FIFO, a device, or a file "
                   "that reports no size yet yields bytes); the library reads nothing of it");
            break;
        case ReadError::kTooLarge:
            FailIo(findings, where, code::kCannotRead,
                   "cannot read the file: it is larger than the library reads (at most " +
                       std::to_string(kLargestDefinitionFile) +
                       " bytes); the library reads nothing of it");
            break;
        case ReadError::kReadFailed:
            FailIo(findings, where, code::kCannotRead,
                   "cannot read the file: " + SystemReason(failure));
            break;
        case ReadError::kNotWellFormed:
            if (bytes != nullptr && bytes->markup.unended.Explains(failure.message)) {
                FailUnended(file, *bytes, findings);
                break;
            }
            Fail(findings, where, code::kNotWellFormed,
                 "not well-formed XML: " + Escaped(failure.message) +
                     "; the library reads nothing of this file");
            break;
        case ReadError::kNestedTooDeep:
            Fail(findings, where, code::kNestedTooDeep,
                 "elements nest deeper than " + std::to_string(kMaxElementDepth) +
                     " levels here; the library refuses such files to keep within a host's "
                     "stack and reads nothing of this file");
            break;
    }
    return true;
}

// Control characters as bytes of the file; the library's reader takes a NUL byte for the end of
// the text.
void CheckControlCharacters(const ByteFindings& bytes, Location where, Findings& findings) {
    const std::size_t count = bytes.controlCharacters;
    Fail(findings, std::move(where), code::kInvalidCharacter,
         std::to_string(count) + (count == 1 ? " control character" : " control characters") +
             " that XML does not allow, the first here (" +
             CodePointText(bytes.firstControlCharacter) + "); " +
             (bytes.firstControlCharacter == 0
                  ? "the library's reader ends the text at a NUL byte and reads nothing after it"
                  : "the library passes them on to hosts") +
             ", but editors and other XML tools reject the file");
}

// A file in UTF-16 or UTF-32: the library reads bytes as UTF-8 and gets nothing of it.
void FailWideEncoding(const SourceFile& file, const ByteFindings& bytes, Findings& findings) {
    Fail(findings, {file.Path(), 1, 1}, code::kWideEncoding,
         "the file is encoded in " + bytes.wideEncoding +
             (bytes.byteOrderMark ? " (with byte order mark)" : " (without byte order mark)") +
             ", but the library reads files as UTF-8 and finds nothing in it; save it as UTF-8");
}

void CheckBytes(const SourceFile& file, const ByteFindings& bytes, Findings& findings) {
    const auto at = [&file](TextPosition position) {
        return Location{file.Path(), position.line, position.column};
    };
    if (!bytes.declaredEncoding.empty()) {
        Warn(findings, at(bytes.declaredEncodingAt), code::kDeclaredEncoding,
             "the XML declaration names the encoding \"" + Escaped(bytes.declaredEncoding) +
                 "\", which the library ignores: it reads the bytes as they are, and hosts get "
                 "them unconverted");
    }
    if (bytes.notUtf8 > 0) {
        Fail(findings, at(bytes.firstNotUtf8), code::kNotUtf8,
             std::to_string(bytes.notUtf8) + (bytes.notUtf8 == 1 ? " byte" : " bytes") +
                 " not UTF-8, the first here; the library passes such bytes on as they are, but "
                 "editors and other XML tools reject them, and channeldef's JSON output shows "
                 "each as \\xHH");
    }
    if (bytes.controlCharacters > 0) {
        CheckControlCharacters(bytes, at(bytes.firstControlCharacterAt), findings);
    }
    for (const MarkupProblem& problem : bytes.markup.problems) {
        findings.Add(Stage::kFiles, problem.severity, at(problem.where), problem.code,
                     Escaped(problem.message));
    }
}

// ---------------------------------------------------------------------------------------------
// Root and sections

// The kind whose section element has `key`, if any.
const KindSchema* SectionNamed(KeyId key) {
    for (const KindSchema& schema : kKindSchemas) {
        if (schema.section == key) return &schema;
    }
    return nullptr;
}

// "<channels>, <dataPoints> or <values>".
std::string SectionTags() {
    std::string tags;
    for (std::size_t i = 0; i < kKindSchemas.size(); ++i) {
        if (i > 0) tags += i + 1 == kKindSchemas.size() ? " or " : ", ";
        tags += KeyTag(kKindSchemas[i].section);
    }
    return tags;
}

// Where an element that stands in the wrong place belongs, if it is a definition.
std::string PlacementHint(KeyId key, std::string_view name) {
    std::string hint;
    for (const KindSchema& schema : kKindSchemas) {
        if (schema.definition.element != key) continue;
        if (!hint.empty()) hint += " or ";
        hint += KeyTag(schema.section);
    }
    return hint.empty() ? hint : " (" + Tag(name) + " definitions belong in " + hint + ")";
}

// A definition in the wrong place, or a misspelling of one of the names `known` there.
void AddPlacementHint(Diagnostic& unread, KeyId key, std::string_view name,
                      const std::vector<std::string_view>& known) {
    const std::string placement = PlacementHint(key, name);
    if (!placement.empty()) {
        unread.message += placement;
        return;
    }
    const std::string nearest = Suggestion(name, known);
    if (nearest.empty()) return;
    unread.message += "; did you mean " + Tag(nearest) + "?";
    unread.details.Edit().misspelled = std::string(name);
    unread.details.Edit().suggestion = nearest;
}

std::vector<std::string_view> SectionNames() {
    std::vector<std::string_view> sections;
    for (const KindSchema& schema : kKindSchemas) {
        sections.push_back(kSchemaKeyTexts[schema.section]);
    }
    return sections;
}

class StructureChecks {
public:
    StructureChecks(const DefinitionSet& set, const SourceFile& file, Findings& findings)
        : m_set(set), m_file(file), m_findings(findings) {}

    void Run() {
        const std::vector<NodeRef> topLevel = m_file.loaded->TopLevel();
        if (topLevel.empty()) {
            Warn(m_findings, m_file.Where(), code::kEmptyFile,
                 "no element in the file; the library ignores it");
            return;
        }
        const NodeRef root = m_file.Root();
        if (!root) {
            Warn(m_findings, m_file.Where(topLevel.front()), code::kWrongRoot,
                 "root element is " + Tag(Name(topLevel.front())) + ", not " +
                     KeyTag(key::kDefinitions) + "; the library ignores the file");
            return;
        }
        // Top-level elements after the first are second root elements, which markup checks
        // report.
        const NodeRef first = topLevel.front();
        if (!(first == root) && !m_set.IsForeign(first, {})) {
            Warn(m_findings, m_file.Where(first), code::kUnreadElement,
                 "element " + Tag(Name(first)) + " outside the first " + KeyTag(key::kDefinitions) +
                     " is not read");
        }
        CheckRoot(root);
    }

private:
    std::string_view Name(NodeRef node) const { return m_set.KeyText(node.Key()); }

    void CheckRoot(NodeRef root) {
        if (std::none_of(kKinds.begin(), kKinds.end(),
                         [this](Kind kind) { return static_cast<bool>(m_file.Section(kind)); })) {
            Warn(m_findings, m_file.Where(root), code::kNoSections,
                 KeyTag(key::kDefinitions) + " has no " + SectionTags() +
                     " section; the file contributes nothing");
        }
        for (const NodeRef child : root) {
            if (child.Key() == key::kXmlAttr) {  // not read; a default namespace misleads
                CheckDefaultNamespace(child);
                continue;
            }
            if (m_set.IsForeign(child, {root})) continue;
            const KindSchema* section = SectionNamed(child.Key());
            if (section == nullptr) {
                AddPlacementHint(Warn(m_findings, m_file.Where(child), code::kUnreadElement,
                                      "element " + Tag(Name(child)) + " in " +
                                          KeyTag(key::kDefinitions) + " is not read"),
                                 child.Key(), Name(child), SectionNames());
            } else if (child == m_file.Section(section->kind)) {
                CheckSection(*section, child);
            } else {
                Warn(m_findings, m_file.Where(child), code::kIgnoredSection,
                     "second " + Tag(Name(child)) + " section is ignored; only the first is read")
                    .EditNotes()
                    .push_back({m_file.Where(m_file.Section(section->kind)), "the one read", ""});
            }
        }
    }

    // Namespace-aware tools, the schema among them, take the elements of a file whose root
    // declares a default namespace for elements of that namespace, which the library never
    // looks at.
    void CheckDefaultNamespace(NodeRef attributes) {
        for (const NodeRef attribute : attributes) {
            if (Name(attribute) != "xmlns" || attribute.Text().empty()) continue;
            Warn(m_findings, m_file.Where(attribute), code::kDefaultNamespace,
                 KeyTag(key::kDefinitions) + " declares the default namespace \"" +
                     std::string(attribute.Text()) +
                     "\"; the library ignores namespaces, but for editors, the schema and "
                     "other XML tools every element of the file is then in that namespace, and "
                     "the schema fails on the file");
        }
    }

    void CheckSection(const KindSchema& schema, NodeRef section) {
        const std::string sectionTag = KeyTag(schema.section);
        for (const NodeRef child : section) {
            if (child.Key() == schema.definition.element) continue;  // checked on its own
            if (m_set.IsForeign(child, {section, m_file.Root()})) continue;
            if (child.Key() == key::kXmlAttr) {
                Warn(m_findings, m_file.Where(section), code::kAttribute,
                     "attributes of " + sectionTag +
                         " are not read: " + m_set.NamesOfChildren(child));
                continue;
            }
            AddPlacementHint(Warn(m_findings, m_file.Where(child), code::kUnreadElement,
                                  "element " + Tag(Name(child)) + " in " + sectionTag +
                                      " is not read by any lookup"),
                             child.Key(), Name(child),
                             {kSchemaKeyTexts[schema.definition.element]});
        }
    }

    const DefinitionSet& m_set;
    const SourceFile& m_file;
    Findings& m_findings;
};

namespace {

// The library loads the file again; check reports it once, and nothing of its second load.
void CheckLoadedTwice(const SourceFile& file, Findings& findings) {
    const SourceFile& first = *file.loadedBefore;
    const std::string how = first.Path() == file.Path()
                                ? "its path is configured twice"
                                : "under another path: its directory is configured twice, "
                                  "spelled differently, or a link leads to it";
    Warn(findings, file.Where(), code::kLoadedTwice,
         "the file is loaded a second time (" + how +
             "); lookups find the definitions of its first load")
        .EditNotes()
        .push_back({first.Where(), "its first load", ""});
}

}  // namespace

// Files that hold no definition at all: a host that loads them finds nothing.
void CheckSomethingDefined(const DefinitionSet& definitions, const ByteChecks& bytes,
                           Findings& findings) {
    const std::vector<SourceFile>& all = definitions.Files();
    const std::size_t files = all.size();
    // No files is said by CheckPaths; a file that cannot be read, or is not in UTF-8 at all,
    // has its own error.
    if (files == 0 || std::any_of(all.begin(), all.end(), [&bytes](const SourceFile& file) {
            const ByteFindings* found = bytes.Of(file.Path());
            return static_cast<bool>(file.loaded->failure) ||
                   (found != nullptr && !found->wideEncoding.empty());
        })) {
        return;
    }
    if (std::any_of(kKinds.begin(), kKinds.end(),
                    [&definitions](Kind kind) { return !definitions.Of(kind).empty(); })) {
        return;
    }
    Fail(findings, {}, code::kEmptySet,
         files == 1 ? "the one definition file holds no definition; a host finds no channel at all"
                    : "the " + std::to_string(files) +
                          " definition files hold no definition; a host finds no channel at all");
}

}  // namespace

void CheckFiles(const DefinitionSet& definitions, const ByteChecks& bytes, Findings& findings) {
    CheckSomethingDefined(definitions, bytes, findings);
    for (const SourceFile& file : definitions.Files()) {
        if (file.loadedBefore != nullptr) {
            CheckLoadedTwice(file, findings);
            continue;
        }
        const ByteFindings* found = bytes.Of(file.Path());
        if (found != nullptr && !found->wideEncoding.empty()) {
            FailWideEncoding(file, *found, findings);
            continue;
        }
        if (CheckReading(file, found, findings)) continue;
        if (found != nullptr) CheckBytes(file, *found, findings);
        StructureChecks(definitions, file, findings).Run();
    }
}

}  // namespace channeldef::tool
