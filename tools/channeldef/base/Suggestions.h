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

// How many candidates the guesses of one check may still compare in all. Each guess compares
// every candidate, so that a set with many references that nothing defines would cost their
// number times the candidates: once the budget is spent, no further guess is made, and the
// diagnostics stay as they are without a "did you mean".
class SuggestionBudget {
public:
    static constexpr std::size_t kComparisons = 1'000'000;
    // Takes `candidates` comparisons from the budget: false, taking none, when fewer are left.
    bool Take(std::size_t candidates) {
        if (candidates > m_left) return false;
        m_left -= candidates;
        return true;
    }

private:
    std::size_t m_left = kComparisons;
};

}  // namespace channeldef::tool
