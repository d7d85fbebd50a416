/*
 * Turns what discovery, the loader and the byte scan learned about the definition files into
 * findings, all of them under the files stage. CheckPaths judges the configured paths and the
 * directory entries that discovery passed over, and needs no loaded file. CheckFiles then takes
 * each loaded file through a chain of checks that ends early: a repeated load, a wide encoding or
 * a failed read yields its own finding and nothing further, because later checks would only repeat
 * or misread that cause. A file that gets through has its bytes checked and then its tree, from
 * the root down to the children of each section. Nothing is returned to the caller; the shared
 * Findings object collects the results and also the mark that an I/O error occurred.
 */
#include "FileChecks.h"

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <cctype>
#include <cstring>
#include <set>
#include <string>

namespace channeldef::tool {

namespace {

namespace fs = boost::filesystem;

void Warn(Findings& findings, Location where, std::string code, std::string message) {
    findings.Add(Stage::kFiles, Severity::Warning, std::move(where), std::move(code),
                 std::move(message));
}

void Fail(Findings& findings, Location where, std::string code, std::string message) {
    findings.Add(Stage::kFiles, Severity::Error, std::move(where), std::move(code),
                 std::move(message));
}

// An error that makes the check an I/O error.
void FailIo(Findings& findings, Location where, std::string code, std::string message) {
    // The finding is an ordinary error; only the mark set after it tells an I/O failure from an
    // error in a file's content.
    Fail(findings, std::move(where), std::move(code), std::move(message));
    findings.MarkIoError();
}

// ---------------------------------------------------------------------------------------------
// Paths and entries

void CheckPath(const FoundPath& path, Findings& findings) {
    // The tests run from harmless to serious: an empty path is only a warning and must be caught
    // before the general case, which would otherwise mark the whole check as an I/O error because
    // of a stray separator.
    if (path.Usable()) return;
    if (path.path.empty()) {
        Warn(findings, {}, "empty-path",
             "the definition path list holds an empty path (a \";\" too many?); the library "
             "reports it and goes on with the others");
        return;
    }
    // Only a failed status brings its own reason; for the other unusable paths the fixed wording
    // lists the possible causes.
    const std::string why =
        path.status == PathStatus::kFailed ? path.reason : "missing, not a directory or unreadable";
    FailIo(findings, {}, "unusable-path",
           "the library cannot use the definition path \"" + path.path + "\" (" + why +
               ") and skips it");
}

std::string Lowered(std::string_view text) {
    std::string lower(text);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, and bytes above 0x7F in a file name are negative where char is signed.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Follows symbolic links, so a link to a regular file counts. The error_code overload keeps an
// unreadable entry from throwing; its status is then not that of a regular file, and the answer is
// false.
bool IsRegularFile(const std::string& path) {
    boost::system::error_code error;
    return fs::is_regular_file(fs::status(path, error));
}

// Why a file whose name discovery does not take for a definition file's looks like one: a
// near miss of ".xml", as a regular file; empty when it does not.
std::string NearMissReason(const FoundEntry& entry) {
    // Works on the lowered file name alone, so a directory called "x.xml.d" in the path has no
    // effect. "Set.XML" becomes "set.xml" and matches at the end; "set.xml.bak" matches inside;
    // "set.xml~" matches neither and stays unreported.
    const std::string lower = Lowered(fs::path(entry.path).filename().string());
    const bool endsInXml = lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".xml") == 0;
    const bool xmlInside = lower.find(".xml.") != std::string::npos;
    if (!endsInXml && !xmlInside) return {};
    // Asked last because it goes to the file system, which names that look nothing like a
    // definition file need not cost.
    if (!IsRegularFile(entry.path)) return {};
    // A name such as "a.xml.XML" passes both tests; the case of the extension is then the reason
    // given, since it is what the ending gets wrong.
    return endsInXml ? "its extension is not exactly \".xml\" (the case counts)"
                     : "its name does not end in \".xml\"";
}

// What a file named like a definition file is instead of a regular file.
std::string NotRegularReason(const FoundEntry& entry) {
    // Types without a case of their own leave the switch and get the general wording after it.
    switch (entry.type) {
        case fs::file_not_found:
            return "a symbolic link to nothing";
        case fs::directory_file:
            return "a directory; subdirectories are not searched";
        case fs::fifo_file:
            return "a FIFO, not a regular file";
        case fs::socket_file:
            return "a socket, not a regular file";
        case fs::block_file:
        case fs::character_file:
            return "a device, not a regular file";
        default:
            break;
    }
    return "not a regular file";
}

// Why discovery passes over an entry that looks like a definition file; empty for the others.
std::string SkippedReason(const FoundEntry& entry) {
    // The empty string means "nothing to report" to CheckPaths, so each status that deserves a
    // warning must produce a text. A definition file leaves the switch and returns empty, as does
    // an entry with another name that is no near miss.
    switch (entry.status) {
        case EntryStatus::kOtherName:
            return NearMissReason(entry);
        case EntryStatus::kNotRegularFile:
            return NotRegularReason(entry);
        case EntryStatus::kStatusFailed:
            return "its status cannot be read (" + entry.reason + ")";
        case EntryStatus::kDefinitionFile:
            break;
    }
    return {};
}

}  // namespace

void CheckPaths(const DiscoveryResult& discovery, Findings& findings) {
    for (const FoundPath& path : discovery.paths) CheckPath(path, findings);
    // The views point into the entries of `discovery`, which is const here and outlives the set,
    // so no path is copied.
    std::set<std::string_view> reported;  // a directory configured twice is listed twice
    for (const FoundEntry& entry : discovery.entries) {
        const std::string reason = SkippedReason(entry);
        // The order matters: insert runs only for entries that have a reason, and its `second` is
        // false for a path already reported, which drops the repeat.
        if (reason.empty() || !reported.insert(entry.path).second) continue;
        Warn(findings, {entry.path}, "skipped-file",
             "not a definition file for the library: " + reason + "; it is never read");
    }
    // Independent of the findings above: a single unusable path gives both its own error and this
    // warning.
    if (discovery.files.empty()) {
        Warn(findings, {}, "empty-set",
             "the configured paths hold no definition file; a host finds no channel at all");
    }
}

namespace {

// ---------------------------------------------------------------------------------------------
// Reading

// The system's words for a failure, such as "Permission denied", or the reader's.
std::string SystemReason(const ReadFailure& failure) {
    // A system error of 0 means that no system call failed, so strerror would have nothing useful
    // to say and the reader's own message is used.
    return failure.systemError != 0 ? std::strerror(failure.systemError) : failure.message;
}

// A text that the reader rejects because it ends inside markup: reported where that markup
// begins, the reader's words as a note at the line that it names. The text ends at the file's
// end or at its first NUL byte.
void FailUnended(const SourceFile& file, const ByteFindings& bytes, Findings& findings) {
    // Relies on its caller, CheckReading, having established that the file failed as not
    // well-formed and that the unended markup explains the reader's message.
    const ReadFailure& failure = file.loaded->failure;
    const UnendedMarkup& unended = bytes.markup.unended;
    const TextPosition nul = bytes.firstNul;
    const std::string end = nul.line == 0 ? "the file ends"
                                          : "the text ends at the NUL byte at line " +
                                                std::to_string(nul.line) + ":" +
                                                std::to_string(nul.column) + ",";
    // Add returns a value that At takes to reach the same finding again, which is how the note
    // gets attached after the finding is stored.
    const std::size_t error =
        findings.Add(Stage::kFiles, Severity::Error,
                     {file.Path(), unended.where.line, unended.where.column}, "not-well-formed",
                     "not well-formed XML: " + end + " inside " + unended.what +
                         "; the library reads nothing of this file");
    findings.At(error).notes.push_back({{file.Path(), static_cast<int>(failure.line), 0},
                                        "the library's reader stops here: " + failure.message,
                                        {}});
}

// Reports a file that the library read nothing of; false when it read the file.
bool CheckReading(const SourceFile& file, const ByteFindings* bytes, Findings& findings) {
    // The result steers CheckFiles: true means that a finding was made and there is no tree to
    // examine, so the caller must go on to the next file. `bytes` may be null, when the byte scan
    // has nothing for this path; the checks then do with the reader's message alone.
    const ReadFailure& failure = file.loaded->failure;
    // The failure supplies only a line, so the column stays 0.
    const Location where{file.Path(), static_cast<int>(failure.line), 0};
    switch (failure.error) {
        case ReadError::kNone:
            return false;
        case ReadError::kMissing:
        case ReadError::kCannotOpen:
            // The cases from here to the failed read concern access to the file and go through
            // FailIo. Malformed or too deeply nested content goes through Fail, so it does not
            // count as an I/O error.
            FailIo(findings, where, "cannot-open",
                   "cannot open the file: " + SystemReason(failure));
            break;
        case ReadError::kNotRegularFile:
            FailIo(findings, where, "cannot-read",
                   "cannot read the file: it is not a regular file (a FIFO, a device, or a file "
                   "that reports no size yet yields bytes); the library reads nothing of it");
            break;
        case ReadError::kTooLarge:
            FailIo(findings, where, "cannot-read",
                   "cannot read the file: it is larger than the library reads (at most " +
                       std::to_string(kLargestDefinitionFile) +
                       " bytes); the library reads nothing of it");
            break;
        case ReadError::kReadFailed:
            FailIo(findings, where, "cannot-read",
                   "cannot read the file: " + SystemReason(failure));
            break;
        case ReadError::kNotWellFormed:
            // The byte scan's position is used only if it accounts for this very message;
            // otherwise the scan may have seen a different problem, and the reader's own line and
            // words are the better report.
            if (bytes != nullptr && bytes->markup.unended.Explains(failure.message)) {
                FailUnended(file, *bytes, findings);
                break;
            }
            Fail(findings, where, "not-well-formed",
                 "not well-formed XML: " + failure.message +
                     "; the library reads nothing of this file");
            break;
        case ReadError::kNestedTooDeep:
            Fail(findings, where, "nested-too-deep",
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
    // Makes one finding per file, placed at the first such character and carrying the total, so a
    // file full of them does not flood the output. Expects a count above 0, which CheckBytes
    // tests.
    const std::size_t count = bytes.controlCharacters;
    Fail(findings, std::move(where), "invalid-character",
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
    Fail(findings, {file.Path(), 1, 1}, "wide-encoding",
         "the file is encoded in " + bytes.wideEncoding +
             (bytes.byteOrderMark ? " (with byte order mark)" : " (without byte order mark)") +
             ", but the library reads files as UTF-8 and finds nothing in it; save it as UTF-8");
}

// Runs only for files that the library read. The tests are independent, so one file can get
// several findings: at most one each for the declared encoding, the bytes that are not UTF-8 and
// the control characters, but one for each markup problem.
void CheckBytes(const SourceFile& file, const ByteFindings& bytes, Findings& findings) {
    const auto at = [&file](TextPosition position) {
        return Location{file.Path(), position.line, position.column};
    };
    if (!bytes.declaredEncoding.empty()) {
        Warn(findings, at(bytes.declaredEncodingAt), "declared-encoding",
             "the XML declaration names the encoding \"" + bytes.declaredEncoding +
                 "\", which the library ignores: it reads the bytes as they are, and hosts get "
                 "them unconverted");
    }
    if (bytes.notUtf8 > 0) {
        Fail(findings, at(bytes.firstNotUtf8), "not-utf8",
             std::to_string(bytes.notUtf8) + (bytes.notUtf8 == 1 ? " byte" : " bytes") +
                 " not UTF-8, the first here; the library passes such bytes on as they are, but "
                 "editors and other XML tools reject them, and channeldef's JSON output shows "
                 "each as \\xHH");
    }
    if (bytes.controlCharacters > 0) {
        CheckControlCharacters(bytes, at(bytes.firstControlCharacterAt), findings);
    }
    // Severity, code and message were already decided by the markup scan; only the file's path is
    // added to the position here.
    for (const MarkupProblem& problem : bytes.markup.problems) {
        findings.Add(Stage::kFiles, problem.severity, at(problem.where), problem.code,
                     problem.message);
    }
}

// ---------------------------------------------------------------------------------------------
// Root and sections

// The kind whose section element has `key`, if any.
const KindSchema* SectionNamed(KeyId key) {
    // A null result tells CheckRoot that the element is no section at all, as opposed to a
    // repeated one.
    for (const KindSchema& schema : kKindSchemas) {
        if (schema.section == key) return &schema;
    }
    return nullptr;
}

// "<channels>, <dataPoints> or <values>".
std::string SectionTags() {
    std::string tags;
    for (std::size_t i = 0; i < kKindSchemas.size(); ++i) {
        // The separator goes before each item but the first. With three kinds, index 1 gets a
        // comma because 2 is not 3, and index 2 gets " or " because 3 equals the size.
        if (i > 0) tags += i + 1 == kKindSchemas.size() ? " or " : ", ";
        tags += KeyTag(kKindSchemas[i].section);
    }
    return tags;
}

// Where an element that stands in the wrong place belongs, if it is a definition.
std::string PlacementHint(KeyId key, std::string_view name) {
    // Collects each section whose definitions use this element, joined by " or ", since the loop
    // does not stop at the first match. An empty result means that the element is no kind's
    // definition, which SectionHint relies on.
    std::string hint;
    for (const KindSchema& schema : kKindSchemas) {
        if (schema.definition.element != key) continue;
        if (!hint.empty()) hint += " or ";
        hint += KeyTag(schema.section);
    }
    return hint.empty() ? hint : " (" + Tag(name) + " definitions belong in " + hint + ")";
}

// A definition in the wrong place, or a misspelled section name.
std::string SectionHint(KeyId key, std::string_view name) {
    // The placement is tried first: an element that is a known definition is misplaced, not
    // misspelled, and a guess at a similar section name would mislead.
    const std::string placement = PlacementHint(key, name);
    if (!placement.empty()) return placement;
    std::vector<std::string_view> sections;
    for (const KindSchema& schema : kKindSchemas) {
        sections.push_back(kSchemaKeyTexts[schema.section]);
    }
    const std::string nearest = Nearest(name, sections);
    return nearest.empty() ? std::string() : "; did you mean " + Tag(nearest) + "?";
}

// Checks the tree of one file from the top down: Run finds the root, CheckRoot sorts its children,
// CheckSection looks at the direct children of a section that is read. It must only be used on a
// file that the library has read, since it follows the loaded tree without asking. It keeps
// references, so the set, the file and the findings must outlive it; CheckFiles creates one per
// file and drops it at once.
class StructureChecks {
public:
    StructureChecks(const DefinitionSet& set, const SourceFile& file, Findings& findings)
        : m_set(set), m_file(file), m_findings(findings) {}

    void Run() {
        const std::vector<NodeRef> topLevel = m_file.loaded->TopLevel();
        if (topLevel.empty()) {
            Warn(m_findings, m_file.Where(), "empty-file",
                 "no element in the file; the library ignores it");
            return;
        }
        // The root is false when no top-level element is the definitions element. The message then
        // names the first top-level element, which exists because the empty case has returned.
        const NodeRef root = m_file.Root();
        if (!root) {
            Warn(m_findings, m_file.Where(topLevel.front()), "wrong-root",
                 "root element is " + Tag(Name(topLevel.front())) + ", not " +
                     KeyTag(key::kDefinitions) + "; the library ignores the file");
            return;
        }
        // Top-level elements after the first are second root elements, which markup checks
        // report.
        const NodeRef first = topLevel.front();
        // The root need not come first: with a foreign element before the definitions element, the
        // foreign one is reported as unread and the checks still go on with the root.
        if (!(first == root)) {
            Warn(m_findings, m_file.Where(first), "unread-element",
                 "element " + Tag(Name(first)) + " outside the first " + KeyTag(key::kDefinitions) +
                     " is not read");
        }
        CheckRoot(root);
    }

private:
    std::string_view Name(NodeRef node) const { return m_set.KeyText(node.Key()); }

    void CheckRoot(NodeRef root) {
        // No return follows this warning on purpose of the loop below: a file whose only section
        // is misspelled gets this finding and also one for the unread child, with a hint where one
        // is found.
        if (std::none_of(kKinds.begin(), kKinds.end(),
                         [this](Kind kind) { return static_cast<bool>(m_file.Section(kind)); })) {
            Warn(m_findings, m_file.Where(root), "no-sections",
                 KeyTag(key::kDefinitions) + " has no " + SectionTags() +
                     " section; the file contributes nothing");
        }
        for (const NodeRef child : root) {
            // The attributes of an element appear among its children as one node with a special
            // key, so they must be taken out before the search for a section, or they would be
            // reported as an unread element.
            if (child.Key() == key::kXmlAttr) {  // not read; a default namespace misleads
                CheckDefaultNamespace(child);
                continue;
            }
            const KindSchema* section = SectionNamed(child.Key());
            if (section == nullptr) {
                Warn(m_findings, m_file.Where(child), "unread-element",
                     "element " + Tag(Name(child)) + " in " + KeyTag(key::kDefinitions) +
                         " is not read" + SectionHint(child.Key(), Name(child)));
            } else if (child == m_file.Section(section->kind)) {
                // Section gives the one element that is read for a kind. A child that has the
                // section's key but is not that element is a repeat, so its contents are not
                // checked and the warning names the line of the one in use.
                CheckSection(*section, child);
            } else {
                Warn(m_findings, m_file.Where(child), "ignored-section",
                     "second " + Tag(Name(child)) + " section is ignored; only the one at line " +
                         std::to_string(m_file.Where(m_file.Section(section->kind)).line) +
                         " is read");
            }
        }
    }

    // Namespace-aware tools, the schema among them, take the elements of a file whose root
    // declares a default namespace for elements of that namespace, which the library never
    // looks at.
    void CheckDefaultNamespace(NodeRef attributes) {
        for (const NodeRef attribute : attributes) {
            // Only the plain attribute sets a default namespace; one with a prefix, such as
            // "xmlns:xsi", has another name and is passed over. An empty value declares no
            // namespace, so it is skipped too.
            if (Name(attribute) != "xmlns" || attribute.Text().empty()) continue;
            Warn(m_findings, m_file.Where(attribute), "default-namespace",
                 KeyTag(key::kDefinitions) + " declares the default namespace \"" +
                     std::string(attribute.Text()) +
                     "\"; the library ignores namespaces, but for editors, the schema and "
                     "other XML tools every element of the file is then in that namespace, and "
                     "the schema fails on the file");
        }
    }

    // Looks one level deep only. Unlike at the root, attributes of any name are reported here.
    void CheckSection(const KindSchema& schema, NodeRef section) {
        const std::string sectionTag = KeyTag(schema.section);
        for (const NodeRef child : section) {
            if (child.Key() == schema.definition.element) continue;  // checked on its own
            if (child.Key() == key::kXmlAttr) {
                // One warning covers the attributes together and is placed at the section itself,
                // with their names listed in the message.
                Warn(m_findings, m_file.Where(section), "attribute",
                     "attributes of " + sectionTag +
                         " are not read: " + m_set.NamesOfChildren(child));
                continue;
            }
            // A channel definition put under the values section, for instance, ends up here, and
            // the hint names the section where it belongs.
            Warn(m_findings, m_file.Where(child), "unread-element",
                 "element " + Tag(Name(child)) + " in " + sectionTag +
                     " is not read by any lookup" + PlacementHint(child.Key(), Name(child)));
        }
    }

    const DefinitionSet& m_set;
    const SourceFile& m_file;
    Findings& m_findings;
};

}  // namespace

void CheckFiles(const DefinitionSet& definitions, const ByteChecks& bytes, Findings& findings) {
    for (const SourceFile& file : definitions.Files()) {
        // Checking the second load as well would repeat each finding of the first, so this warning
        // is all it gets.
        if (file.loadedBefore != nullptr) {
            Warn(findings, file.Where(), "loaded-twice",
                 "the file is loaded a second time (its path is configured twice); lookups find "
                 "the definitions of its first load");
            continue;
        }
        // Null when the byte scan has no result for the path; reading and structure are still
        // checked then.
        const ByteFindings* found = bytes.Of(file.Path());
        // Must come before CheckReading: a reader that takes UTF-16 for UTF-8 may fail or find
        // nothing, and that message would hide the real cause.
        if (found != nullptr && !found->wideEncoding.empty()) {
            FailWideEncoding(file, *found, findings);
            continue;
        }
        if (CheckReading(file, found, findings)) continue;
        if (found != nullptr) CheckBytes(file, *found, findings);
        // Safe to reach only after CheckReading returned false, because the structure checks walk
        // the loaded tree.
        StructureChecks(definitions, file, findings).Run();
    }
}

}  // namespace channeldef::tool
