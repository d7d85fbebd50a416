// Every code that channeldef check reports, with what it means: for `channeldef explain`, the
// rules of a SARIF log, and the codes that --ignore, --werror and suppression comments accept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Diagnostics.h"

namespace channeldef::tool {

// The codes by name, for the checks that report them; the table below gives each its meaning,
// and a test holds the two to each other.
namespace code {
// The text in quotes is what users see and type: FormatDiagnostic prints it in brackets after the
// message, as in "[ambiguous-urn]", PrintJson writes it as "code", and suppression comments and
// --ignore name it. Renaming a constant affects only this program's source, but changing its text
// breaks the suppressions and scripts that already use it. Each view refers to a string literal,
// which lives as long as the program, so a copy of the view never dangles.
inline constexpr std::string_view kAmbiguousUrn = "ambiguous-urn";
inline constexpr std::string_view kAttribute = "attribute";
inline constexpr std::string_view kBadInteger = "bad-integer";
inline constexpr std::string_view kBaseCycle = "base-cycle";
inline constexpr std::string_view kCannotOpen = "cannot-open";
inline constexpr std::string_view kCannotRead = "cannot-read";
inline constexpr std::string_view kCdataEndInText = "cdata-end-in-text";
inline constexpr std::string_view kChannelFails = "channel-fails";
// The list runs in byte order of the texts, as the table does, so a new code goes where its text
// sorts and not at the end: "declared-encoding" comes before "default-index-out-of-range" because
// they first differ at the third letter, 'c' against 'f'.
inline constexpr std::string_view kDeclaredEncoding = "declared-encoding";
inline constexpr std::string_view kDefaultIndexOutOfRange = "default-index-out-of-range";
inline constexpr std::string_view kDefaultNamespace = "default-namespace";
inline constexpr std::string_view kDoctype = "doctype";
inline constexpr std::string_view kDuplicateAttribute = "duplicate-attribute";
inline constexpr std::string_view kDuplicateIndex = "duplicate-index";
inline constexpr std::string_view kDuplicateName = "duplicate-name";
inline constexpr std::string_view kDuplicateUrn = "duplicate-urn";
inline constexpr std::string_view kEmptyFile = "empty-file";
inline constexpr std::string_view kEmptyPath = "empty-path";
inline constexpr std::string_view kEmptySet = "empty-set";
inline constexpr std::string_view kEmptyUrn = "empty-urn";
inline constexpr std::string_view kEntityReference = "entity-reference";
inline constexpr std::string_view kHyphensInComment = "hyphens-in-comment";
inline constexpr std::string_view kIgnoredSection = "ignored-section";
inline constexpr std::string_view kInvalidCharacter = "invalid-character";
inline constexpr std::string_view kInvalidName = "invalid-name";
inline constexpr std::string_view kLoadedTwice = "loaded-twice";
inline constexpr std::string_view kMalformedXml = "malformed-xml";
inline constexpr std::string_view kMisplacedDeclaration = "misplaced-declaration";
inline constexpr std::string_view kMissingKey = "missing-key";
inline constexpr std::string_view kMissingUrn = "missing-urn";
inline constexpr std::string_view kMixedContent = "mixed-content";
inline constexpr std::string_view kNegativeIndex = "negative-index";
inline constexpr std::string_view kNestedTooDeep = "nested-too-deep";
inline constexpr std::string_view kNoDataPoints = "no-data-points";
inline constexpr std::string_view kNoSections = "no-sections";
// A hyphen (0x2D) sorts before any letter, so "no-data-points" and "no-sections" come before
// "non-boolean-flag": the third character is '-' in the first two and 'n' (0x6E) here. This order
// does not reach the report, where SortCausesFirst goes by stage and place and never looks at the
// code.
inline constexpr std::string_view kNonBooleanFlag = "non-boolean-flag";
// The text is the constant's name without its k, in lower case, with a hyphen before each later
// capital; a digit gets none, hence "utf8" and not "utf-8".
inline constexpr std::string_view kNotUtf8 = "not-utf8";
inline constexpr std::string_view kNotWellFormed = "not-well-formed";
inline constexpr std::string_view kRepeatedKey = "repeated-key";
inline constexpr std::string_view kSecondRoot = "second-root";
inline constexpr std::string_view kSkippedFile = "skipped-file";
inline constexpr std::string_view kSparseIndex = "sparse-index";
inline constexpr std::string_view kUnreadElement = "unread-element";
inline constexpr std::string_view kUnresolvedReference = "unresolved-reference";
inline constexpr std::string_view kUnusablePath = "unusable-path";
inline constexpr std::string_view kUnusedSuppression = "unused-suppression";
inline constexpr std::string_view kWideEncoding = "wide-encoding";
inline constexpr std::string_view kWrongKind = "wrong-kind";
// A new constant must be added to kAll as well as to the table. The compiler does not notice one
// left out, since the length of kAll is taken from its initializer, nor does it object to two
// constants with the same text.
inline constexpr std::string_view kWrongRoot = "wrong-root";

// Every code above, in the table's order.
inline constexpr std::string_view kAll[] = {kAmbiguousUrn,
                                            kAttribute,
                                            kBadInteger,
                                            kBaseCycle,
                                            kCannotOpen,
                                            kCannotRead,
                                            kCdataEndInText,
                                            kChannelFails,
                                            kDeclaredEncoding,
                                            kDefaultIndexOutOfRange,
                                            kDefaultNamespace,
                                            kDoctype,
                                            kDuplicateAttribute,
                                            kDuplicateIndex,
                                            kDuplicateName,
                                            kDuplicateUrn,
                                            kEmptyFile,
                                            kEmptyPath,
                                            kEmptySet,
                                            kEmptyUrn,
                                            kEntityReference,
                                            kHyphensInComment,
                                            kIgnoredSection,
                                            kInvalidCharacter,
                                            kInvalidName,
                                            kLoadedTwice,
                                            kMalformedXml,
                                            kMisplacedDeclaration,
                                            kMissingKey,
                                            kMissingUrn,
                                            kMixedContent,
                                            kNegativeIndex,
                                            kNestedTooDeep,
                                            kNoDataPoints,
                                            kNoSections,
                                            kNonBooleanFlag,
                                            kNotUtf8,
                                            kNotWellFormed,
                                            kRepeatedKey,
                                            kSecondRoot,
                                            kSkippedFile,
                                            kSparseIndex,
                                            kUnreadElement,
                                            kUnresolvedReference,
                                            kUnusablePath,
                                            kUnusedSuppression,
                                            kWideEncoding,
                                            kWrongKind,
                                            kWrongRoot};
}  // namespace code

// One row of the table. It holds views and owns no text, so whatever fills it must outlive it, as
// string literals do. Three of the four fields have the same type: in a positional initializer, a
// title and a help given in the wrong order still compile.
struct DiagnosticCode {
    // The key that the table is sorted by, and the same text as the matching constant in namespace
    // code.
    std::string_view code;   // such as "duplicate-urn"
    // Describes the code and does not decide how a finding is reported. Each Diagnostic carries
    // its own severity, which the text, the JSON and CheckReport::Count use; FailDefinition and
    // FailChannel set Severity::Error whatever code they are given. Changing the value here
    // therefore leaves those errors as they are.
    Severity severity;       // as usually reported; some codes are reported as either
    // Fixed text for the code as a whole, so it cannot name a particular file, URN or value; those
    // belong in the message of each Diagnostic, which is what FormatDiagnostic prints.
    std::string_view title;  // one line
    // Neither the text report nor its JSON includes this, so a diagnostic's message has to be
    // understandable without it.
    std::string_view help;   // what it means, why it matters to a host, how to fix it
};

// The table, sorted by code.
const std::vector<DiagnosticCode>& DiagnosticCodes();

// The entry of `code`, or null when check has no such code.
const DiagnosticCode* FindDiagnosticCode(std::string_view code);

// "unknown code 'x'", with a did-you-mean when a code is close: the message of a usage error.
std::string UnknownCodeMessage(std::string_view code);

}  // namespace channeldef::tool
