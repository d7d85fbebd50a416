// Checks run in chunks on worker threads add their diagnostics in the order of the items, as one
// thread checking the items one after the other would.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "ChunkedChecks.h"
#include "DefinitionSet.h"

namespace channeldef::tool {
namespace {

// Item i adds i % 3 diagnostics, so that chunks add different numbers of them.
void CheckItem(std::size_t item, Findings& findings) {
    // Items 0, 3 and 6 add nothing, while item 5 adds "5.0" and "5.1". The message names both item
    // and position, so a swapped, lost or repeated diagnostic shows up when messages are compared.
    for (std::size_t k = 0; k < item % 3; ++k) {
        findings.Add(Stage::kChannels, Severity::Warning, {"f.xml", 1, 1}, "attribute",
                     std::to_string(item) + "." + std::to_string(k));
    }
}

std::vector<std::string> Messages(Findings& findings) {
    std::vector<std::string> messages;
    for (std::size_t i = 0; i < findings.Size(); ++i) messages.push_back(findings.At(i).message);
    return messages;
}

TEST(ChunkedChecks, AddTheDiagnosticsOfEveryItemInTheOrderOfTheItems) {
    // Covers no items at all, a few, both sides of kChunkedChecksFrom, and a count that is not a
    // multiple of it.
    for (const std::size_t count : {std::size_t{0}, std::size_t{5}, kChunkedChecksFrom - 1,
                                    kChunkedChecksFrom, 3 * kChunkedChecksFrom + 7}) {
        SCOPED_TRACE(count);
        Findings expected;
        // Both sets start with one diagnostic, so the comparison also fails if the chunked run
        // drops or moves what was there before.
        expected.Add(Stage::kFiles, Severity::Error, {}, "attribute", "before");
        Findings chunked;
        chunked.Add(Stage::kFiles, Severity::Error, {}, "attribute", "before");
        for (std::size_t item = 0; item < count; ++item) CheckItem(item, expected);
        // The callback covers the half-open range from begin to end and writes only to local,
        // never to chunked.
        CheckInChunks(count, chunked, [](std::size_t begin, std::size_t end, Findings& local) {
            for (std::size_t item = begin; item < end; ++item) CheckItem(item, local);
        });
        EXPECT_EQ(Messages(chunked), Messages(expected));
    }
}

TEST(ChunkedChecks, KeepTheErrorsOfEachDefinitionWhereTheyLand) {
    const std::size_t count = 2 * kChunkedChecksFrom + 3;
    // Sized once and not resized afterwards, because errors are looked up by the address of each
    // definition.
    std::vector<Definition> definitions(
        count, Definition{Kind::kValueTypes, nullptr, {}, {}, 0, Reach::kReached, nullptr});
    Findings findings;
    // Takes index 0 in findings, so an index counted within a chunk's own local findings cannot be
    // right after the merge.
    findings.Add(Stage::kFiles, Severity::Error, {}, "attribute", "before");
    CheckInChunks(
        count, findings, [&definitions](std::size_t begin, std::size_t end, Findings& local) {
            for (std::size_t item = begin; item < end; ++item) {
                CheckItem(item, local);  // plain diagnostics between the errors
                for (std::size_t k = 0; k < item % 2 + 1; ++k) {
                    local.FailDefinition(definitions[item], {}, "missing-key",
                                         "error " + std::to_string(item) + "." + std::to_string(k));
                }
            }
        });
    for (std::size_t item = 0; item < count; ++item) {
        const std::vector<std::size_t>& errors = findings.ErrorsOf(&definitions[item]);
        // The loop below runs only over the errors found, so this check is what catches a missing
        // one.
        ASSERT_EQ(errors.size(), item % 2 + 1) << item;
        for (std::size_t k = 0; k < errors.size(); ++k) {
            // ErrorsOf yields indices into findings; the message proves that each leads to this
            // definition's k-th error.
            EXPECT_EQ(findings.At(errors[k]).message,
                      "error " + std::to_string(item) + "." + std::to_string(k));
        }
    }
}

TEST(ChunkedChecks, AFailureOfAChunkIsPassedOnAndAddsNothing) {
    Findings findings;
    EXPECT_THROW(CheckInChunks(4 * kChunkedChecksFrom, findings,
                               [](std::size_t begin, std::size_t end, Findings& local) {
                                   for (std::size_t item = begin; item < end; ++item) {
                                       // An exception leaving a std::thread ends the program, so
                                       // it has to be carried to the caller.
                                       if (item == 3 * kChunkedChecksFrom) throw std::bad_alloc();
                                       CheckItem(item, local);
                                   }
                               }),
                 std::bad_alloc);
    // Holds for lower items too, such as 1 and 2, whose diagnostics may already sit in a local set
    // when the throw happens.
    EXPECT_EQ(findings.Size(), 0u);
}

}  // namespace
}  // namespace channeldef::tool
