// "Did you mean": the one rule by which channeldef guesses what a name or URN that is not found
// was meant to be. A guess is made only for a likely slip of the keyboard, never for an
// unrelated name that happens to be the least far off.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace channeldef::tool {

// The edit distance of two texts in characters (UTF-8 sequences), ignoring the case of ASCII
// letters: insertions, deletions, substitutions, and the swap of two neighbouring characters,
// each one edit.
std::size_t EditDistance(std::string_view a, std::string_view b);

// The candidate that `word` probably misspells, or empty when none is close enough. Texts that
// share a start up to a ':' or '.' (the URNs of one vendor and kind) are compared by the parts
// after it, so that a long common start does not make unrelated names look close.
std::string Suggestion(std::string_view word, const std::vector<std::string_view>& candidates);

}  // namespace channeldef::tool
