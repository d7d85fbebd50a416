// The guesses (Suggestions.h): the optimal string alignment distance over a full table of the
// texts' characters (UTF-8 sequences, ASCII letters compared without case). A candidate is
// compared by what follows the start it shares with the word up to a ':' or '.', and is kept
// within one edit per four characters of the word's rest (at least one; none below three
// characters, where only a difference of case counts); the closest wins, the first of equals.
#include "Suggestions.h"

#include <algorithm>
#include <cctype>

#include "Utf8.h"

namespace channeldef::tool {

namespace {

// The characters of a text, each well-formed UTF-8 sequence one of them and each other byte one
// of its own, with ASCII letters in lower case: an invisible character counts as one edit.
std::vector<std::string_view> Characters(std::string_view text) {
    std::vector<std::string_view> characters;
    while (!text.empty()) {
        const std::size_t length = std::max<std::size_t>(1, Utf8SequenceLength(text));
        characters.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return characters;
}

bool SameLetter(std::string_view a, std::string_view b) {
    if (a.size() != 1 || b.size() != 1) return a == b;
    return std::tolower(static_cast<unsigned char>(a[0])) ==
           std::tolower(static_cast<unsigned char>(b[0]));
}

// The length of the start that `a` and `b` share up to and including its last ':' or '.'.
std::size_t SharedStart(std::string_view a, std::string_view b) {
    std::size_t shared = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i) {
        if (a[i] == ':' || a[i] == '.') shared = i + 1;
    }
    return shared;
}

// Edits that still read as a slip in a text of `length` characters: one in four, at least one.
// Shorter texts than this are too easily one edit from anything.
constexpr std::size_t kShortest = 3;
std::size_t AllowedEdits(std::size_t length) { return std::max<std::size_t>(1, length / 4); }

}  // namespace

// The optimal string alignment distance: Levenshtein's, with a swap of neighbours as one edit.
std::size_t EditDistance(std::string_view aText, std::string_view bText) {
    const std::vector<std::string_view> a = Characters(aText);
    const std::vector<std::string_view> b = Characters(bText);
    const std::size_t width = b.size() + 1;
    std::vector<std::size_t> table((a.size() + 1) * width);
    const auto at = [&table, width](std::size_t i, std::size_t j) -> std::size_t& {
        return table[i * width + j];
    };
    for (std::size_t i = 0; i <= a.size(); ++i) at(i, 0) = i;
    for (std::size_t j = 0; j <= b.size(); ++j) at(0, j) = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = SameLetter(a[i - 1], b[j - 1]) ? 0 : 1;
            std::size_t best =
                std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
            if (i > 1 && j > 1 && SameLetter(a[i - 1], b[j - 2]) &&
                SameLetter(a[i - 2], b[j - 1])) {
                best = std::min(best, at(i - 2, j - 2) + 1);
            }
            at(i, j) = best;
        }
    }
    return at(a.size(), b.size());
}

std::string Suggestion(std::string_view word, const std::vector<std::string_view>& candidates) {
    std::string_view best;
    std::size_t bestDistance = 0;
    for (const std::string_view candidate : candidates) {
        if (candidate == word) continue;
        const std::size_t shared = SharedStart(word, candidate);
        const std::string_view own = word.substr(shared);
        const std::size_t distance = EditDistance(own, candidate.substr(shared));
        const std::size_t length = Characters(own).size();
        // A difference of case alone is always a likely slip.
        if (distance > 0 && (length < kShortest || distance > AllowedEdits(length))) {
            continue;
        }
        if (best.empty() || distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return std::string(best);
}

}  // namespace channeldef::tool
