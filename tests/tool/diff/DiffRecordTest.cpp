// Two releases' records of one channel compared as a host reads them: the channel's fields, its
// data points position by position (the library's fillers being no data points), each data
// point's own fields; and what reaches a data point through its type, logged as a sighting of
// that type's change instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "DiffRecord.h"

namespace channeldef::tool {
namespace {

// A data point at `index` of type urn:t, whose type and value type answer alike.
DataPoint Point(std::int32_t index, const std::string& name) {
    DataPoint point;
    point.index = index;
    point.dataPointTypeUrn = point.typeUrn = "urn:t";
    point.dataPointName = name;
    point.read = "true";
    point.subtype = "s";
    point.typeDescription = "d";
    point.valueTypeUrn = point.valueUrn = "urn:v";
    point.valueDescription = "v";
    return point;
}

// The record urn:c with `points` placed by index, and the library's filler entry at each index
// that none names.
Channel Record(const std::vector<DataPoint>& points) {
    Channel record;
    record.urn = "urn:c";
    record.channelName = "N";
    record.defaultReadIndex = 0;
    record.defaultWriteIndex = 0;
    for (const DataPoint& point : points) {
        const auto at = static_cast<std::size_t>(point.index);
        if (record.dataPoints.size() <= at) record.dataPoints.resize(at + 1);
        record.dataPoints[at] = point;
    }
    return record;
}

std::string ValueText(const FieldValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return "'" + *text + "'";
    return std::to_string(std::get<std::int32_t>(value));
}

// "2 'speed' read: 'a' -> 'b'", "added 3 'boost'", "channelName: 'N' -> 'M'".
std::string ChangeText(const RecordChange& change) {
    using What = RecordChange::What;
    const std::string point =
        change.dataPoint ? std::to_string(*change.dataPoint) + " '" + change.name + "'" : "";
    switch (change.what) {
        case What::kAdded:
            return "added " + point;
        case What::kRemoved:
            return "removed " + point;
        case What::kField:
            break;
    }
    return (point.empty() ? "" : point + " ") + std::string(kSchemaKeyTexts[change.field]) + ": " +
           ValueText(change.before) + " -> " + ValueText(change.after);
}

std::vector<std::string> Changes(const Channel& before, const Channel& after) {
    SightingLog sightings;
    std::vector<std::string> changes;
    for (const RecordChange& change : CompareRecords(before, after, sightings)) {
        changes.push_back(ChangeText(change));
    }
    return changes;
}

template <typename Edit>
Channel Edited(Channel record, Edit edit) {
    edit(record);
    return record;
}

TEST(DiffRecord, ComparesFieldsAndDataPointsByIndex) {
    const Channel base = Record({Point(0, "state"), Point(1, "speed")});
    const DataPoint nothingNamed;  // index 0, no texts: what the filler is
    struct Case {
        const char* name;
        Channel before, after;
        std::vector<std::string> changes;
    };
    const std::vector<Case> cases = {
        {"the same record", base, base, {}},
        // The indices are numbers, the other fields texts.
        {"the channel's fields, in their order",
         base,
         Edited(base,
                [](Channel& c) {
                    c.defaultWriteIndex = -1;
                    c.defaultReadIndex = 2;
                    c.baseTypeUrn = "urn:b";
                    c.channelName = "M";
                }),
         {"channelName: 'N' -> 'M'", "baseTypeUrn: '' -> 'urn:b'", "defaultReadIndex: 0 -> 2",
          "defaultWriteIndex: 0 -> -1"}},
        // Named by NEW's name.
        {"a data point's own fields, in their order",
         base,
         Edited(base,
                [](Channel& c) {
                    DataPoint& p = c.dataPoints[1];
                    p.eventAlways = "ea";
                    p.event = "e";
                    p.write = "w";
                    p.read = "r";
                    p.dataPointName = "rpm";
                    p.dataPointTypeUrn = "urn:t2";
                }),
         {"1 'rpm' dataPointTypeUrn: 'urn:t' -> 'urn:t2'",
          "1 'rpm' dataPointName: 'speed' -> 'rpm'", "1 'rpm' read: 'true' -> 'r'",
          "1 'rpm' write: '' -> 'w'", "1 'rpm' event: '' -> 'e'",
          "1 'rpm' eventAlways: '' -> 'ea'"}},
        // What the type or value type answers is the type's change, not the channel's.
        {"what comes from the types",
         base,
         Edited(base,
                [](Channel& c) {
                    for (DataPoint& p : c.dataPoints) {
                        p.subtype = "s2";
                        p.typeDescription = "d2";
                        p.valueTypeUrn = "urn:v2";
                        p.valueDescription = "v2";
                        p.valueType = "v2";
                        p.typeReserved1 = "r";
                    }
                }),
         {}},
        {"a data point at another index",
         base,
         Record({Point(0, "state"), Point(2, "speed")}),
         {"removed 1 'speed'", "added 2 'speed'"}},
        {"a data point beyond the last",
         base,
         Record({Point(0, "state"), Point(1, "speed"), Point(3, "boost")}),
         {"added 3 'boost'"}},
        // The record keeps a filler at 0; its index 0 and empty texts are no data point.
        {"the data point at index 0 removed",
         base,
         Record({Point(1, "speed")}),
         {"removed 0 'state'"}},
        {"every data point removed", base, Record({}), {"removed 0 'state'", "removed 1 'speed'"}},
        // At position 0 a data point that names nothing looks like the filler: one that gains a
        // text comes, as a host sees it.
        {"a data point at index 0 that names nothing",
         Record({nothingNamed, Point(1, "speed")}),
         Edited(Record({nothingNamed, Point(1, "speed")}),
                [](Channel& c) { c.dataPoints[0].read = "r"; }),
         {"added 0 ''"}},
        // Elsewhere its index tells it from a filler.
        {"a data point elsewhere that names nothing",
         Record({Point(0, "state"),
                 [] {
                     DataPoint p;
                     p.index = 2;
                     return p;
                 }()}),
         Record({Point(0, "state"),
                 [] {
                     DataPoint p;
                     p.index = 2;
                     p.read = "r";
                     return p;
                 }()}),
         {"2 '' read: '' -> 'r'"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Changes(c.before, c.after), c.changes) << c.name;
}

// What a data point of an unchanged type URN sees change through it, by the key its record
// reads: one sighting per changed field of the type, or of the value type when the value type
// URN is the same.
TEST(DiffRecord, LogsWhatDataPointsSeeThroughTheirTypes) {
    using K = SectionKind;
    struct Seen {
        SectionKind kind;
        const char* urn;
        KeyId field;
    };
    struct Case {
        const char* name;
        void (*edit)(DataPoint&);
        std::vector<Seen> seen;  // each by data point 1 alone
    };
    const std::vector<Seen> every = {{K::kDataPointTypes, "urn:t", key::kSubtype},
                                     {K::kDataPointTypes, "urn:t", key::kDescription},
                                     {K::kDataPointTypes, "urn:t", key::kValueTypeUrn},
                                     {K::kDataPointTypes, "urn:t2", key::kSubtype},
                                     {K::kValueTypes, "urn:v", key::kDescription},
                                     {K::kValueTypes, "urn:v2", key::kDescription}};
    const std::vector<Case> cases = {
        {"nothing", [](DataPoint&) {}, {}},
        {"the subtype",
         [](DataPoint& p) { p.subtype = "x"; },
         {{K::kDataPointTypes, "urn:t", key::kSubtype}}},
        {"the type's description",
         [](DataPoint& p) { p.typeDescription = "x"; },
         {{K::kDataPointTypes, "urn:t", key::kDescription}}},
        {"the value type's description",
         [](DataPoint& p) { p.valueDescription = "x"; },
         {{K::kValueTypes, "urn:v", key::kDescription}}},
        // Another value type: the type's change, whatever the new value type says.
        {"another value type",
         [](DataPoint& p) {
             p.valueTypeUrn = p.valueUrn = "urn:v2";
             p.valueDescription = "x";
         },
         {{K::kDataPointTypes, "urn:t", key::kValueTypeUrn}}},
        // Another type: the data point's own change, no type's.
        {"another type",
         [](DataPoint& p) {
             p.dataPointTypeUrn = p.typeUrn = "urn:t2";
             p.subtype = "x";
         },
         {}},
    };
    for (const Case& c : cases) {
        SightingLog log;
        const Channel before = Record({Point(0, "state"), Point(1, "speed")});
        Channel after = before;
        c.edit(after.dataPoints[1]);
        CompareRecords(before, after, log);
        for (const Seen& s : every) {
            const Sightings* found = log.Find(s.kind, s.urn, s.field);
            const bool expected = std::any_of(c.seen.begin(), c.seen.end(), [&s](const Seen& e) {
                return e.kind == s.kind && std::string(e.urn) == s.urn && e.field == s.field;
            });
            ASSERT_EQ(found != nullptr, expected)
                << c.name << ": " << s.urn << " " << kSchemaKeyTexts[s.field];
            if (found == nullptr) continue;
            EXPECT_EQ(found->count, 1u) << c.name;
            ASSERT_EQ(found->channels.size(), 1u) << c.name;
            EXPECT_EQ(found->channels[0].channel, "urn:c") << c.name;
            EXPECT_EQ(found->channels[0].indices, std::vector<std::int32_t>{1}) << c.name;
            EXPECT_EQ(found->names, std::vector<std::string>{"speed"}) << c.name;
        }
    }
}

// Sightings of one field gather by channel in the order they come; only the first
// kNamedSightings names are kept, every sighting is counted.
TEST(DiffRecord, SightingsGatherByChannelAndNameTheFirstFew) {
    SightingLog log;
    const auto add = [&log](const char* channel, std::int32_t index, const char* name) {
        DataPoint point;
        point.index = index;
        point.dataPointName = name;
        log.Add(SectionKind::kDataPointTypes, "urn:t", key::kSubtype, channel, point);
    };
    add("urn:a", 1, "p1");
    add("urn:a", 4, "p4");
    add("urn:b", 2, "q2");
    log.Add(SectionKind::kValueTypes, "urn:t", key::kSubtype, "urn:z", DataPoint());
    const Sightings* seen = log.Find(SectionKind::kDataPointTypes, "urn:t", key::kSubtype);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->count, 3u);
    ASSERT_EQ(seen->channels.size(), 2u);
    EXPECT_EQ(seen->channels[0].channel, "urn:a");
    EXPECT_EQ(seen->channels[0].indices, (std::vector<std::int32_t>{1, 4}));
    EXPECT_EQ(seen->channels[1].channel, "urn:b");
    EXPECT_EQ(seen->channels[1].indices, (std::vector<std::int32_t>{2}));
    EXPECT_EQ(seen->names, (std::vector<std::string>{"p1", "p4"}));
    // Kind, URN and field each tell sightings apart.
    EXPECT_EQ(log.Find(SectionKind::kDataPointTypes, "urn:t", key::kDescription), nullptr);
    EXPECT_EQ(log.Find(SectionKind::kDataPointTypes, "urn:u", key::kSubtype), nullptr);
    const Sightings* other = log.Find(SectionKind::kValueTypes, "urn:t", key::kSubtype);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->count, 1u);
}

// The child element of a type definition that each record field is read from.
TEST(DiffRecord, RecordFieldsAreReadFromTheirElements) {
    using K = SectionKind;
    const struct {
        SectionKind kind;
        const char* element;
        std::optional<KeyId> field;
    } cases[] = {
        {K::kDataPointTypes, "description", key::kDescription},
        {K::kDataPointTypes, "valueTypeUrn", key::kValueTypeUrn},
        {K::kDataPointTypes, "subtype", key::kSubtype},
        {K::kDataPointTypes, "subtypeUrn", key::kSubtype},
        {K::kDataPointTypes, "urn", std::nullopt},
        {K::kDataPointTypes, "comment", std::nullopt},
        {K::kValueTypes, "description", key::kDescription},
        {K::kValueTypes, "valueTypeUrn", std::nullopt},
        {K::kValueTypes, "subtype", std::nullopt},
        {K::kValueTypes, "urn", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RecordFieldReadFrom(c.kind, c.element), c.field)
            << static_cast<int>(c.kind) << " " << c.element;
    }
}

}  // namespace
}  // namespace channeldef::tool
