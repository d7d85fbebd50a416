// The language features over the checked set and the texts of its files as the editor has them.
// The features at a place (LspLanguage.h) start from the text there: PlaceIn gives the elements
// open and the text, the schema table says whether that text is a URN and of what kind, and the
// set's own searches answer. A channel's hover extracts it and quotes the library's errors when
// it fails; a quick fix answers only a sent diagnostic whose range and code match a published one.
#include "LspLanguage.h"

#include <set>
#include <unordered_set>
#include <utility>

#include "FileUri.h"

namespace channeldef::tool {

namespace {

// No default case: value types leave the switch by break and share the final return, so the
// function returns a kind for whatever value it is given.
LspSymbolKind SymbolKindOf(Kind kind) {
    switch (kind) {
        case Kind::kChannels:
            return LspSymbolKind::kClass;
        case Kind::kDataPointTypes:
            return LspSymbolKind::kInterface;
        case Kind::kValueTypes:
            break;
    }
    return LspSymbolKind::kStruct;
}

// "`text`", a code span that holds any backticks of the text.
std::string Code(std::string_view text) {
    // Markdown ends a code span at a run of backticks as long as the one that opened it. Text with
    // a backtick therefore gets two on each side, and the inner spaces keep a backtick at either
    // end of the text apart from the delimiters.
    const bool ticks = text.find('`') != std::string_view::npos;
    return ticks ? "`` " + std::string(text) + " ``" : "`" + std::string(text) + "`";
}

// The blank line at the end closes the paragraph, so what a hover appends starts a new one.
std::string Heading(Kind kind, std::string_view urn) {
    return "**" + std::string(NamesOf(kind).noun) + "** " + Code(urn) + "\n\n";
}

// Only the loaded path is normalised here; the second argument must already come from NormalPath,
// or equal files compare as different.
bool SamePath(const std::string& loaded, const std::string& normal) {
    return NormalPath(loaded) == normal;
}

// Calls `visit` with every reference of `definition`, and of a channel's data points, and the
// kind it references.
template <typename Visit>
void ForEachReference(const Definition& definition, Visit&& visit) {
    // Goes two levels deep for a channel and one for the other kinds, in document order. The
    // visitor gets the referencing element itself, so a caller can both compare its text and
    // locate it.
    for (NodeRef child : definition.node) {
        if (definition.kind == Kind::kChannels && child.Key() == kChannelDataPointSchema.element) {
            for (NodeRef inner : child) {
                for (const ReferenceKey& reference : kReferenceKeys) {
                    // The key alone is not enough: the schema of the data point must also read
                    // that element, so a reference key in a place where the schema does not read
                    // it is passed over.
                    if (inner.Key() == reference.key &&
                        kChannelDataPointSchema.read.Contains(reference.key)) {
                        visit(inner, reference.referenced);
                    }
                }
            }
            // A data point element has been dealt with through its children and is not itself
            // tested as a reference of the channel.
            continue;
        }
        for (const ReferenceKey& reference : kReferenceKeys) {
            // The same double test as for data points, against the schema of the definition's own
            // kind.
            if (child.Key() == reference.key &&
                SchemaOf(definition.kind).definition.read.Contains(reference.key)) {
                visit(child, reference.referenced);
            }
        }
    }
}

}  // namespace

// The features ask this first and answer with no value when it fails, which keeps an unreadable
// file distinct from a readable one with nothing to offer, where the list features answer with an
// empty list.
bool LspLanguage::Readable(const std::string& path) {
    return m_source.Text(NormalPath(path)) != nullptr;
}

// A file of the set that cannot be read, such as one deleted since the check, counts as empty:
// its places are its start.
const std::string& LspLanguage::Text(const std::string& path) {
    // Static because a reference to it is returned and must outlive the call.
    static const std::string kUnreadable;
    const std::string* text = m_source.Text(NormalPath(path));
    return text != nullptr ? *text : kUnreadable;
}

// Looks the file up by the same normal path as Text, so that offsets taken from one apply to the
// other. The table for an unreadable file is built on empty text, matching the empty string that
// Text returns.
const LineTable& LspLanguage::Lines(const std::string& path) {
    static const LineTable kUnreadable{std::string_view()};
    const LineTable* lines = m_source.Lines(NormalPath(path));
    return lines != nullptr ? *lines : kUnreadable;
}

std::size_t LspLanguage::OffsetOf(const Location& where) {
    return Lines(where.file).OffsetOf({where.line, where.column});
}

// The span holds offsets into the file's text, while an LspPosition counts in the units of
// m_encoding. Both ends must therefore go through the line table, and the span must come from the
// text that Text gives for this path.
LspRange LspLanguage::SpanRange(const std::string& path, TextSpan span) {
    const LineTable& lines = Lines(path);
    return {LspPositionOf(lines, span.begin, m_encoding),
            LspPositionOf(lines, span.end, m_encoding)};
}

// Lines and columns of a Location count from 1. The cases go from least to most known: no line
// gives a default range, no column gives the whole line, a usable end gives exactly start to end,
// and otherwise the range is guessed from the text at the start.
LspRange LspLanguage::RangeOf(const Location& where, const Location& end) {
    const LineTable& lines = Lines(where.file);
    if (where.line <= 0) return {};
    const std::size_t line = static_cast<std::size_t>(where.line - 1);
    const std::size_t lineStart = lines.LineStart(line);
    const std::size_t lineEnd = lineStart + lines.Line(line).size();
    const LspPosition lineEndPosition = LspPositionOf(lines, lineEnd, m_encoding);
    if (where.column <= 0) return {LspPositionOf(lines, lineStart, m_encoding), lineEndPosition};
    const std::size_t start = lines.OffsetOf({where.line, where.column});
    // An end in another file cannot close a range in this one, so it is treated like no end at
    // all.
    if (end.line > 0 && end.file == where.file) {
        return {LspPositionOf(lines, start, m_encoding),
                LspPositionOf(lines, lines.OffsetOf({end.line, end.column}), m_encoding)};
    }
    // The word at `where`: up to white space or the next tag.
    const std::string_view rest = lines.Line(line).substr(start - lineStart);
    // Starting at 1 takes the first character unseen, so that a place on the opening bracket of a
    // tag does not stop the scan at once.
    std::size_t length = rest.empty() ? 0 : 1;
    while (length < rest.size() && rest[length] != ' ' && rest[length] != '\t' &&
           rest[length] != '<') {
        // The closing bracket is counted before the scan stops. A start tag with a three-letter
        // name and no attributes thus gives length 5, while the text "abc def" gives 3, stopping
        // before the space.
        if (rest[length++] == '>') break;
    }
    // Nothing follows the place on its line, so there is no word to cover and the range runs to
    // the line's end.
    if (length == 0) return {LspPositionOf(lines, start, m_encoding), lineEndPosition};
    return {LspPositionOf(lines, start, m_encoding),
            LspPositionOf(lines, start + length, m_encoding)};
}

// Points at the content of the element rather than its tags, so an editor lands on the URN itself.
// The URI goes through UriOf so that an open buffer keeps the name the editor gave it.
LspLocation LspLanguage::LocationOfContent(const SourceFile& file, NodeRef node) {
    const std::string& text = Text(file.Path());
    const TextSpan span = ContentOf(text, OffsetOf(file.Where(node)));
    return {m_documents.UriOf(file.Path()), SpanRange(file.Path(), span)};
}

// The common start of Hover, GoToDefinition and References: position to offset, offset to the
// enclosing elements, elements to a URN role. The result is written only on success, and its span
// is kept so that Hover can give the URN's range.
bool LspLanguage::FindUrnAt(const std::string& path, LspPosition position, UrnAt& found) {
    const std::string& text = Text(path);
    const MarkupPlace place = PlaceIn(text, OffsetOfLsp(Lines(path), position, m_encoding));
    if (!place.text) return false;
    const std::optional<UrnRole> role = UrnRoleOf(place.open);
    // Empty content is refused here because there is no URN to look up; Completion does its own
    // test and does accept it.
    if (!role || place.text->begin == place.text->end) return false;
    found = {*role, text.substr(place.text->begin, place.text->end - place.text->begin),
             *place.text};
    return true;
}

std::string LspLanguage::ChannelHover(const std::string& urn) {
    LibraryHost& host = m_set.Host();
    // Drops what earlier work left in the host's log, so that the errors quoted below belong to
    // this extraction.
    host.TakeEntries();
    Channel record;
    // Success needs both a zero result and a record with something in it; an empty record is
    // reported as a failure.
    const bool extracted =
        host.Loaded().ExtractChannel(urn, record) == 0 && !IsEmptyChannel(record);
    std::string text = Heading(Kind::kChannels, urn);
    if (!extracted) {
        text += "The library cannot extract this channel:\n\n";
        // Only error entries are listed. If there are none, the hover is just the heading and the
        // sentence above.
        for (const LogEntry& entry : host.TakeEntries()) {
            if (entry.level == VelLogError) text += "- " + entry.message + "\n";
        }
        return text;
    }
    // Entries logged by a successful extraction are taken and discarded, as the hover does not
    // show them.
    host.TakeEntries();
    // Two spaces before a newline are Markdown's hard line break; without them these fields would
    // run together on one line.
    text += "Name: " + record.channelName + "  \nBase channel: " +
            (record.baseTypeUrn.empty() ? std::string("none") : Code(record.baseTypeUrn)) +
            "  \nDefault read index: " + std::to_string(record.defaultReadIndex) +
            ", default write index: " + std::to_string(record.defaultWriteIndex) + "\n\n";
    if (record.dataPoints.empty()) return text + "No data points.\n";
    // The second row is the separator Markdown needs to see a table. Its eight columns must stay
    // in step with the cells of each row built below.
    text +=
        "| index | name | data point type | value type | read | write | event | eventAlways |\n"
        "|---|---|---|---|---|---|---|---|\n";
    for (std::size_t index = 0; index < record.dataPoints.size(); ++index) {
        const DataPoint& point = record.dataPoints[index];
        // Skipped entries still count in the index. With points at 0 and 3 and filler between
        // them, the table has rows 0 and 3, not 0 and 1.
        if (point.dataPointTypeUrn.empty() && point.dataPointName.empty()) continue;  // filler
        text += "| " + std::to_string(index) + " | " + point.dataPointName + " | " +
                Code(point.dataPointTypeUrn) + " | " + Code(point.valueUrn) + " (" +
                point.valueType + ") | " + point.read + " | " + point.write + " | " + point.event +
                " | " + point.eventAlways + " |\n";
    }
    return text;
}

// Reads the definition's own XML node instead of extracting anything through the library, unlike
// ChannelHover. A type that is not found still yields text, so the user learns that the URN under
// the cursor leads nowhere.
std::string LspLanguage::TypeHover(const std::string& urn) {
    const DefinitionSet& definitions = m_set.Definitions();
    std::string text = Heading(Kind::kDataPointTypes, urn);
    const Definition* type = definitions.Find(Kind::kDataPointTypes, urn).found;
    if (type == nullptr) return text + "Not defined: no lookup finds it.\n";
    const NodeRef node = type->node;
    text += std::string(node.ChildText(key::kDescription)) + "\n\n";
    // The choice rests on whether the subtype URN element exists, not on whether it has text: an
    // empty one still wins over the plain subtype, and the line is then left out.
    const std::string_view subtype = node.FirstChild(key::kSubtypeUrn)
                                         ? node.ChildText(key::kSubtypeUrn)
                                         : node.ChildText(key::kSubtype);
    if (!subtype.empty()) text += "Subtype: " + std::string(subtype) + "  \n";
    const std::string_view valueUrn = node.ChildText(ReferenceKeyTo(Kind::kValueTypes));
    text += "Value type: " + Code(valueUrn);
    // A missing value type does not spoil the hover; its URN is shown with a remark in place of
    // the description.
    const Definition* value = definitions.Find(Kind::kValueTypes, valueUrn).found;
    text += value == nullptr ? std::string(" (not defined)\n")
                             : " — " + std::string(value->node.ChildText(key::kDescription)) + "\n";
    return text + "\nDefined at " + ToString(type->Where()) + "\n";
}

std::string LspLanguage::ValueHover(const std::string& urn) {
    std::string text = Heading(Kind::kValueTypes, urn);
    const Definition* value = m_set.Definitions().Find(Kind::kValueTypes, urn).found;
    if (value == nullptr) return text + "Not defined: no lookup finds it.\n";
    return text + std::string(value->node.ChildText(key::kDescription)) + "\n\nDefined at " +
           ToString(value->Where()) + "\n";
}

// No value means an unreadable file or no URN at the position. A URN that cannot be resolved still
// gets a hover, because each of the three helpers returns text in that case too.
std::optional<LspHover> LspLanguage::Hover(const LspDocumentPositionParams& params) {
    const std::string path = PathOfFileUri(params.uri);
    if (!Readable(path)) return std::nullopt;
    UrnAt at;
    if (!FindUrnAt(path, params.position, at)) return std::nullopt;
    std::string text;
    switch (at.role.kind) {
        case Kind::kChannels:
            text = ChannelHover(at.urn);
            break;
        case Kind::kDataPointTypes:
            text = TypeHover(at.urn);
            break;
        case Kind::kValueTypes:
            text = ValueHover(at.urn);
            break;
    }
    return LspHover{std::move(text), SpanRange(path, at.span)};
}

// The URN's role decides which kind is searched. The target is the URN element's content within
// the definition, not the start of the whole definition.
std::optional<LspLocation> LspLanguage::GoToDefinition(const LspDocumentPositionParams& params) {
    const std::string path = PathOfFileUri(params.uri);
    if (!Readable(path)) return std::nullopt;
    UrnAt at;
    if (!FindUrnAt(path, params.position, at)) return std::nullopt;
    const Definition* found = m_set.Definitions().Find(at.role.kind, at.urn).found;
    if (found == nullptr) return std::nullopt;
    return LocationOfContent(*found->file, found->urn);
}

// Scans the whole set on each request, with no index kept. The declaration, when asked for and
// found, comes first; the references follow by kind and then in the set's order. A URN nobody
// references gives an empty list.
std::optional<std::vector<LspLocation>> LspLanguage::References(const LspReferenceParams& params) {
    const std::string path = PathOfFileUri(params.uri);
    if (!Readable(path)) return std::nullopt;
    UrnAt at;
    if (!FindUrnAt(path, params.position, at)) return std::nullopt;
    const DefinitionSet& definitions = m_set.Definitions();
    std::vector<LspLocation> locations;
    if (params.includeDeclaration) {
        if (const Definition* found = definitions.Find(at.role.kind, at.urn).found) {
            locations.push_back(LocationOfContent(*found->file, found->urn));
        }
    }
    for (const Kind kind : kKinds) {
        // There is no Reached test here, unlike in Completion, so references made by definitions
        // that lookups do not reach are listed as well.
        for (const Definition& definition : definitions.Of(kind)) {
            ForEachReference(definition, [&](NodeRef reference, Kind referenced) {
                // The kind is compared along with the text, so the same URN string used for
                // another kind does not count.
                if (referenced == at.role.kind && reference.Text() == at.urn) {
                    locations.push_back(LocationOfContent(*definition.file, reference));
                }
            });
        }
    }
    return locations;
}

std::optional<std::vector<LspCompletionItem>> LspLanguage::Completion(
    const LspDocumentPositionParams& params) {
    const std::string path = PathOfFileUri(params.uri);
    if (!Readable(path)) return std::nullopt;
    const std::string& text = Text(path);
    const std::size_t offset = OffsetOfLsp(Lines(path), params.position, m_encoding);
    const MarkupPlace place = PlaceIn(text, offset);
    std::vector<LspCompletionItem> items;
    if (place.elementName) {
        // Replaces from the start of the name to the cursor: with the cursor after the first two
        // letters of a name, those two are replaced by the chosen name.
        const LspRange range = SpanRange(path, {*place.elementName, offset});
        for (const std::string_view name : ChildrenAllowed(place.open)) {
            LspCompletionItem item;
            item.label = std::string(name);
            item.kind = LspCompletionKind::kProperty;
            item.textEdit = {range, std::string(name)};
            items.push_back(std::move(item));
        }
        return items;
    }
    const std::optional<UrnRole> role = UrnRoleOf(place.open);
    // Only a place that references a definition gets proposals. Where a URN is being defined,
    // existing ones would be no help, and the answer is an empty list.
    if (!place.text || !role || !role->reference) return items;
    const LspRange range = SpanRange(path, {place.text->begin, offset});
    // Holds views into the definitions' text, which must stay unchanged while the loop runs.
    std::set<std::string_view> offered;
    for (const Definition& definition : m_set.Definitions().Of(role->kind)) {
        // The order of the tests matters: an unreached definition is rejected before its URN is
        // recorded, so it cannot hide a reached one with the same URN. Of several reached ones,
        // the first is offered.
        if (!DefinitionSet::Reached(definition) || !offered.insert(definition.Urn()).second) {
            continue;
        }
        const std::string_view detail = definition.kind == Kind::kChannels
                                            ? definition.node.ChildText(key::kChannelName)
                                            : definition.node.ChildText(key::kDescription);
        const std::string urn(definition.Urn());
        LspCompletionItem item;
        item.label = urn;
        item.kind = LspCompletionKind::kReference;
        item.detail = std::string(detail);
        // Typed text is matched against the URN; the name or description in the detail is for
        // display only.
        item.filterText = urn;
        item.textEdit = {range, urn};
        items.push_back(std::move(item));
    }
    return items;
}

LspDocumentSymbol LspLanguage::DataPointSymbol(const SourceFile& file, NodeRef dataPoint) {
    const std::string& text = Text(file.Path());
    const std::size_t start = OffsetOf(file.Where(dataPoint));
    // Index and name together, such as "3: Speed", so that points with equal names can be told
    // apart in the outline.
    const std::string name = std::string(dataPoint.ChildText(key::kIndex)) + ": " +
                             std::string(dataPoint.ChildText(key::kDataPointName));
    const LspRange range = SpanRange(file.Path(), ElementAt(text, start));
    LspDocumentSymbol symbol;
    symbol.name = name;
    symbol.detail = std::string(dataPoint.ChildText(key::kDataPointTypeUrn));
    symbol.kind = LspSymbolKind::kField;
    symbol.range = range;
    // The protocol requires the selection range to lie within the full range; using the same one
    // meets that.
    symbol.selectionRange = range;
    return symbol;
}

LspDocumentSymbol LspLanguage::SymbolOf(const Definition& definition) {
    const SourceFile& file = *definition.file;
    const std::string& text = Text(file.Path());
    const LspRange range = SpanRange(file.Path(), ElementAt(text, OffsetOf(definition.Where())));
    LspDocumentSymbol symbol;
    // A definition without a URN is named by its Subject, and its whole element is then selected,
    // as there is no URN content to point at.
    symbol.name = definition.HasUrn() ? std::string(definition.Urn()) : definition.Subject();
    symbol.detail = std::string(NamesOf(definition.kind).noun);
    symbol.kind = SymbolKindOf(definition.kind);
    symbol.range = range;
    symbol.selectionRange =
        definition.HasUrn() ? LocationOfContent(file, definition.urn).range : range;
    if (definition.kind != Kind::kChannels) return symbol;
    // Set for every channel, even one whose list of children stays empty.
    symbol.hasChildren = true;
    for (NodeRef child : definition.node) {
        if (child.Key() == kChannelDataPointSchema.element) {
            symbol.children.push_back(DataPointSymbol(file, child));
        }
    }
    return symbol;
}

std::optional<std::vector<LspDocumentSymbol>> LspLanguage::DocumentSymbols(
    const LspDocumentParams& params) {
    const std::string path = PathOfFileUri(params.uri);
    if (!Readable(path)) return std::nullopt;
    // The files loaded from the path (a file may be loaded twice), each path normalised once.
    const std::string normal = NormalPath(path);
    std::unordered_set<const SourceFile*> files;
    for (const SourceFile& file : m_set.Definitions().Files()) {
        if (SamePath(file.Path(), normal)) files.insert(&file);
    }
    std::vector<LspDocumentSymbol> symbols;
    // Symbols come out grouped by kind, not by their position in the file.
    for (const Kind kind : kKinds) {
        for (const Definition& definition : m_set.Definitions().Of(kind)) {
            // Files are matched by address, so the paths need not be compared again for each
            // definition.
            if (files.count(definition.file) != 0) symbols.push_back(SymbolOf(definition));
        }
    }
    return symbols;
}

// Gives the ranges a quick fix must replace, searched for in the text as m_source has it. An empty
// result means the misspelled name was not found, and CodeActions then offers nothing for it.
std::vector<LspRange> LspLanguage::MisspelledRanges(const std::string& path,
                                                    const PublishedDiagnostic& diagnostic) {
    const LineTable& lines = Lines(path);
    const std::string_view text = Text(path);
    const std::string_view name = diagnostic.misspelled;
    const std::size_t start = OffsetOfLsp(lines, diagnostic.range.start, m_encoding);
    const auto range = [&](std::size_t begin) {
        return LspRange{LspPositionOf(lines, begin, m_encoding),
                        LspPositionOf(lines, begin + name.size(), m_encoding)};
    };
    // A misspelled element: its name in the start tag and in the end tag, so that they match.
    if (text.substr(start).rfind("<" + diagnostic.misspelled, 0) == 0) {
        // The diagnostic starts at the opening bracket, so the name begins one character later.
        std::vector<LspRange> ranges = {range(start + 1)};
        const TextSpan element = ElementAt(text, start);
        const std::size_t endTag = text.rfind("</", element.end);
        if (endTag != std::string_view::npos && endTag > start &&
            text.substr(endTag + 2, name.size()) == name) {
            ranges.push_back(range(endTag + 2));
        }
        return ranges;
    }
    LspRange found;
    // For anything but an element the name is looked for on the line where the diagnostic starts.
    if (!FindOnLine(lines, diagnostic.range.start, name, m_encoding, found)) return {};
    return {found};
}

std::optional<std::vector<LspCodeAction>> LspLanguage::CodeActions(
    const LspCodeActionParams& params, const std::vector<PublishedDiagnostic>& published) {
    const std::string path = PathOfFileUri(params.uri);
    if (!Readable(path)) return std::nullopt;
    std::vector<LspCodeAction> actions;
    for (const LspClientDiagnostic& sent : params.diagnostics) {
        for (const PublishedDiagnostic& ours : published) {
            // A diagnostic without a suggestion has nothing to insert. One sent without a range
            // cannot be matched, and the test for it must precede the dereference.
            if (ours.suggestion.empty() || !sent.range || !(*sent.range == ours.range) ||
                sent.code != ours.code) {
                continue;
            }
            const std::vector<LspRange> replaced = MisspelledRanges(path, ours);
            // Goes on to the next published diagnostic, since another with the same range and code
            // may still give an edit.
            if (replaced.empty()) continue;
            std::vector<LspTextEdit> edits;
            // All ranges go into one edit, so that they change together when the action is
            // applied.
            for (const LspRange& range : replaced) edits.push_back({range, ours.suggestion});
            LspCodeAction action;
            action.title = "Replace '" + ours.misspelled + "' with '" + ours.suggestion + "'";
            action.kind = "quickfix";
            // Carries the diagnostic as the client sent it, which ties the action to that problem
            // in the editor.
            action.diagnostics = {sent};
            action.isPreferred = true;
            // The edit is filed under the URI of the request, the name by which the client knows
            // the document.
            action.edit.changes.emplace_back(params.uri, std::move(edits));
            actions.push_back(std::move(action));
            // One action at most for each diagnostic sent, even if several published ones match
            // it.
            break;
        }
    }
    return actions;
}

}  // namespace channeldef::tool
