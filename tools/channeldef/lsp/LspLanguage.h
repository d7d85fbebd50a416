// The language features of channeldef lsp over a checked set: hover, go to definition, find
// references, completion, document symbols and quick fixes. Each takes its request's params and
// gives its result as protocol values, none for a document that can be read neither from a
// buffer nor from disk; the places are in the files' texts as the editor has them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Check.h"
#include "LspDocuments.h"
#include "LspMarkup.h"
#include "LspPositions.h"
#include "LspProtocol.h"
#include "SourceText.h"

namespace channeldef::tool {

// A diagnostic as it was published, for the quick fixes of the diagnostics an editor sends back.
struct PublishedDiagnostic {
    LspRange range;
    std::string code;
    std::string misspelled;
    std::string suggestion;
};

class LspLanguage {
public:
    // `source`: the texts of the files as `documents` has them (LspDocuments::Reader).
    LspLanguage(CheckedSet& set, const LspDocuments& documents, SourceText& source,
                PositionEncoding encoding)
        : m_set(set), m_documents(documents), m_source(source), m_encoding(encoding) {}

    std::optional<LspHover> Hover(const LspDocumentPositionParams& params);
    std::optional<LspLocation> GoToDefinition(const LspDocumentPositionParams& params);
    std::optional<std::vector<LspLocation>> References(const LspReferenceParams& params);
    std::optional<std::vector<LspCompletionItem>> Completion(
        const LspDocumentPositionParams& params);
    std::optional<std::vector<LspDocumentSymbol>> DocumentSymbols(const LspDocumentParams& params);
    // The quick fixes of those of the sent diagnostics that match one of `published`, the
    // diagnostics published last for the document.
    std::optional<std::vector<LspCodeAction>> CodeActions(
        const LspCodeActionParams& params, const std::vector<PublishedDiagnostic>& published);

    // The range of a place the core gives in a file: from `where` to `end` when that is known,
    // else to the end of the word at `where`; the whole line when the column is not known.
    LspRange RangeOf(const Location& where, const Location& end);

private:
    // The URN at a place of a file, with its role; false when the place holds none.
    struct UrnAt {
        UrnRole role;
        std::string urn;
        TextSpan span;
    };
    bool FindUrnAt(const std::string& path, LspPosition position, UrnAt& found);

    // Where a quick fix replaces the misspelling that `diagnostic` names: the text at its start
    // on its line, or both tags' names of a misspelled element; empty when it is not there.
    std::vector<LspRange> MisspelledRanges(const std::string& path,
                                           const PublishedDiagnostic& diagnostic);
    // Whether the document at `path` has a text: a buffer, or a file that can be read.
    bool Readable(const std::string& path);
    const std::string& Text(const std::string& path);
    const LineTable& Lines(const std::string& path);
    std::size_t OffsetOf(const Location& where);
    LspRange SpanRange(const std::string& path, TextSpan span);
    // The place of `node` of `file`'s text: its content for an element with a text.
    LspLocation LocationOfContent(const SourceFile& file, NodeRef node);
    LspDocumentSymbol SymbolOf(const Definition& definition);
    LspDocumentSymbol DataPointSymbol(const SourceFile& file, NodeRef dataPoint);

    std::string ChannelHover(const std::string& urn);
    std::string TypeHover(const std::string& urn);
    std::string ValueHover(const std::string& urn);

    CheckedSet& m_set;
    const LspDocuments& m_documents;
    SourceText& m_source;
    PositionEncoding m_encoding;
};

}  // namespace channeldef::tool
