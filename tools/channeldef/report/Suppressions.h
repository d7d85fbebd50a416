// Suppression comments in definition files: `<!-- channeldef-ignore: CODE[, CODE] -->` silences
// the diagnostics of those codes that lie within the next element, from its start tag to its
// end tag. The library's reader keeps no comments, so the raw text is scanned here.
#pragma once

#include <string>
#include <vector>

#include "Diagnostics.h"
#include "SourceText.h"

namespace channeldef::tool {

// The word that starts a suppression comment's text.
constexpr const char* kSuppressionWord = "channeldef-ignore";

struct Suppression {
    Location where;                  // the comment
    std::vector<std::string> codes;  // as written
    // The element after the comment: its '<', and the column after its end. Line 0 in `from`
    // when no element follows the comment in its parent.
    Location from, to;
};

// What finding and applying suppressions took: each markup of a file is read once, and each
// diagnostic taken at most once, however many suppressions there are and however they nest.
struct SuppressionWork {
    std::size_t markupRead = 0;          // each "<" of the files' texts read as markup
    std::size_t diagnosticsVisited = 0;  // diagnostics taken by a suppression
};

// The suppression comments of `path`, in their order; none when it cannot be read. One pass
// over the text, whatever the number of comments and their nesting.
std::vector<Suppression> FindSuppressions(const std::string& path, SourceText& source,
                                          SuppressionWork& work);

// Takes out of `diagnostics` those that a suppression comment of `files` silences, and adds an
// `unused-suppression` warning for each code of a comment that is unknown or silences nothing.
// The text of a file without diagnostics is released once scanned. A code of a comment
// silences those of its element that no comment before it did.
SuppressionWork ApplySuppressions(DiagnosticList& diagnostics,
                                  const std::vector<std::string>& files, SourceText& source);

}  // namespace channeldef::tool
