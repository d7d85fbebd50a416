// A host as on the device: loads the shared library with dlopen and drives it only through the
// exported entry points and IChannelDef.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "baseplatform/BasePlatform.h"
#include "channeldefinition/ChannelDefinition.h"
#include "support/LogCapture.h"

namespace {

using channeldef::test::LevelMessage;
using channeldef::test::LogCapture;

// The expectations below are tied to the content of this directory: adding an XML file changes the
// count of found files, and renaming a URN breaks the lookups.
const std::string kExamples = CHANNELDEF_EXAMPLES;

// gtest builds a new fixture for each test, so the library is opened and its three entry points
// resolved before each body and closed after it.
class Host : public testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves all undefined symbols here, so a missing one fails the load and not
        // some later call. RTLD_LOCAL keeps the library's symbols out of global lookup, which
        // leaves dlsym as the way to them.
        m_library = dlopen(CHANNELDEF_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_library, nullptr) << dlerror();
        // dlsym finds the exact, unmangled name and returns an untyped pointer. The cast is
        // unchecked, so the function types in the header must match the library's exports.
        initLogging = reinterpret_cast<InitLoggingFunction>(dlsym(m_library, "InitLogging"));
        init = reinterpret_cast<InitFunction>(dlsym(m_library, "Init"));
        exit = reinterpret_cast<ExitFunction>(dlsym(m_library, "Exit"));
        ASSERT_NE(initLogging, nullptr);
        ASSERT_NE(init, nullptr);
        ASSERT_NE(exit, nullptr);
    }
    void TearDown() override {
        // TearDown also runs when an assertion in SetUp has failed, and then the handle may be
        // null. A channel definition must have gone through exit by now, since its code lives in
        // the library.
        if (m_library != nullptr) dlclose(m_library);
    }

    InitLoggingFunction initLogging = nullptr;
    InitFunction init = nullptr;
    // Inside the fixture this name hides the C function exit, so a test that calls
    // exit(channelDef) releases the service and does not end the process.
    ExitFunction exit = nullptr;

private:
    void* m_library = nullptr;
};

TEST_F(Host, LoadsTheExamplesAndReadsAChannelWithItsBaseChannel) {
    // Constructed before the entry points are called, so that the messages of loading are captured
    // too.
    LogCapture log;
    VelSysConfig config;
    config.activeLogLevels = 0xF;
    EXPECT_EQ(initLogging(&config), 1);

    IChannelDef* channelDef = init(kExamples.c_str());
    ASSERT_NE(channelDef, nullptr);
    // Read before the first lookup, so it holds nothing but the messages of loading.
    const auto loading = log.LevelMessages();
    ASSERT_FALSE(loading.empty());
    EXPECT_EQ(loading.front(),
              (LevelMessage{0, "Enter. pszConfigurationParameter = " + kExamples}));
    int filesFound = 0;
    for (const auto& entry : loading) {
        // A message of any other level while the examples load fails the test and prints its text.
        EXPECT_EQ(entry.level, 0) << entry.message;
        // rfind with position 0 tries a match only at the start of the message, which makes it a
        // prefix test.
        if (entry.message.rfind("XML file found: \"", 0) == 0) ++filesFound;
    }
    EXPECT_EQ(filesFound, 3);

    const Channel* pump = channelDef->GetChannelDefStructure("urn:example:channel.pump");
    EXPECT_EQ(pump->urn, "urn:example:channel.pump");
    EXPECT_EQ(pump->channelName, "Pump");
    EXPECT_EQ(pump->baseTypeUrn, "urn:example:channel.actuator");
    // The defaults are data point indexes: reading defaults to 2, the pump's own speed, and
    // writing to 0, the inherited state.
    EXPECT_EQ(pump->defaultReadIndex, 2);
    EXPECT_EQ(pump->defaultWriteIndex, 0);
    // Fatal because the subscripts below need all three elements. Inherited data points come
    // first, the channel's own after them.
    ASSERT_EQ(pump->dataPoints.size(), 3u);

    const DataPoint& state = pump->dataPoints[0];  // inherited from the actuator
    EXPECT_EQ(state.index, 0);
    EXPECT_EQ(state.dataPointTypeUrn, "urn:example:dpt.state");
    EXPECT_EQ(state.dataPointName, "state");
    EXPECT_EQ(state.read, "true");
    EXPECT_EQ(state.write, "true");
    EXPECT_EQ(state.event, "true");
    EXPECT_EQ(state.eventAlways, "false");
    // The record joins the channel's entry, the data point type it names and the value type that
    // one names. Hence each URN is seen twice, as the reference and as the element found.
    EXPECT_EQ(state.typeUrn, "urn:example:dpt.state");
    EXPECT_EQ(state.subtype, "onoff");
    EXPECT_EQ(state.typeDescription, "Operating state");
    EXPECT_EQ(state.valueTypeUrn, "urn:example:valuetype.bool");
    EXPECT_EQ(state.valueUrn, "urn:example:valuetype.bool");
    EXPECT_EQ(state.valueType, "bool");
    EXPECT_EQ(state.valueDescription, "Boolean, 0 or 1");

    const DataPoint& fault = pump->dataPoints[1];
    EXPECT_EQ(fault.dataPointName, "fault");
    EXPECT_EQ(fault.subtype, "alarm");  // from `subtype`, the type has no subtypeUrn
    EXPECT_EQ(fault.valueType, "uint16");

    const DataPoint& speed = pump->dataPoints[2];  // the pump's own
    EXPECT_EQ(speed.index, 2);
    EXPECT_EQ(speed.dataPointName, "speed");
    EXPECT_EQ(speed.subtype, "rpm");
    EXPECT_EQ(speed.typeDescription, "Rotational speed");
    EXPECT_EQ(speed.valueDescription, "Unsigned 16-bit integer");

    EXPECT_EQ(channelDef->GetDataPointIndex("urn:example:channel.valve", "position"), 2);
    // The valve exists but speed belongs to the pump, so the answer differs from the one for a
    // missing channel.
    EXPECT_EQ(channelDef->GetDataPointIndex("urn:example:channel.valve", "speed"),
              channeldef::kNoSuchDataPoint);
    // Pins the number itself, since the comparison by name would still pass if the constant
    // changed.
    EXPECT_EQ(channeldef::kNoSuchDataPoint, -3);
    EXPECT_EQ(channelDef->GetDataPointIndex(nullptr, "speed"), channeldef::kNoChannelRecord);
    EXPECT_EQ(channeldef::kNoChannelRecord, -2);
    EXPECT_EQ(channelDef->GetOperations("op", 1), 255);

    // An unknown URN gives an empty record and not a null pointer, so callers must test the urn
    // field.
    const Channel* missing = channelDef->GetChannelDefStructure("urn:example:channel.none");
    EXPECT_TRUE(missing->urn.empty());
    EXPECT_EQ(missing->defaultReadIndex, -1);
    // The record carries no error code; the reason, -105, appears only in the log.
    EXPECT_EQ(log.WithoutProgress().back(),
              (LevelMessage{3,
                            "ExtractChannel with channel definition URN "
                            "(urn:example:channel.none) failed with error = -105"}));

    EXPECT_EQ(channelDef->Refresh(), channeldef::kLoaded);
    EXPECT_EQ(channeldef::kLoaded, 1);
    // Fetched anew, so nothing is read after Refresh through the earlier pointer.
    EXPECT_EQ(channelDef->GetChannelDefStructure("urn:example:channel.pump")->channelName, "Pump");
    EXPECT_EQ(exit(channelDef), 1);
}

// The header's version is the library's: its file carries the same version.
TEST_F(Host, TheHeaderVersionIsTheLibrarysVersion) {
    const std::string library = CHANNELDEF_LIBRARY;
    // The macro must name the fully versioned file: for version 1.2.3 its path has to end in
    // ".so.1.2.3".
    const std::string suffix = ".so." + std::to_string(CHANNELDEF_VERSION_MAJOR) + "." +
                               std::to_string(CHANNELDEF_VERSION_MINOR) + "." +
                               std::to_string(CHANNELDEF_VERSION_PATCH);
    // Without this guard the unsigned subtraction below could wrap, and substr would throw.
    ASSERT_GE(library.size(), suffix.size());
    EXPECT_EQ(library.substr(library.size() - suffix.size()), suffix);
    // Minor and patch get two decimal digits each: 1.2.3 gives 10203.
    EXPECT_EQ(CHANNELDEF_VERSION, CHANNELDEF_VERSION_MAJOR * 10000 +
                                      CHANNELDEF_VERSION_MINOR * 100 + CHANNELDEF_VERSION_PATCH);
}

TEST_F(Host, AnswersTheThreeTextQueries) {
    LogCapture log;
    IChannelDef* channelDef = init(kExamples.c_str());
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

    // One string serves all the queries; the exact comparisons also prove that each query replaces
    // the earlier text.
    std::string text;
    channelDef->GetValueTypeDef("urn:example:valuetype.int32", text);
    EXPECT_EQ(text, declaration +
                        "<definitions>\n"
                        "  <value>\n"
                        "    <urn>urn:example:valuetype.int32</urn>\n"
                        "    <description>Signed 32-bit integer</description>\n"
                        "  </value>\n"
                        "</definitions>\n");

    // The value type stays a bare URN here, whereas the channel record carries its description as
    // well.
    channelDef->GetDatapointDef("urn:example:dpt.fault", text);
    EXPECT_EQ(text, declaration +
                        "<definitions>\n"
                        "  <dataPoint>\n"
                        "    <urn>urn:example:dpt.fault</urn>\n"
                        "    <subtype>alarm</subtype>\n"
                        "    <description>Fault code, 0 when healthy</description>\n"
                        "    <valueTypeUrn>urn:example:valuetype.uint16</valueTypeUrn>\n"
                        "  </dataPoint>\n"
                        "</definitions>\n");

    // Only the valve's own data point is written. The inherited ones are left out and the base
    // channel is merely named.
    channelDef->GetChannelDef("urn:example:channel.valve", text);
    EXPECT_EQ(text, declaration +
                        "<definitions>\n"
                        "  <channel>\n"
                        "    <urn>urn:example:channel.valve</urn>\n"
                        "    <channelName>Valve</channelName>\n"
                        "    <baseTypeUrn>urn:example:channel.actuator</baseTypeUrn>\n"
                        "    <defaultReadIndex>2</defaultReadIndex>\n"
                        "    <defaultWriteIndex>2</defaultWriteIndex>\n"
                        "    <dataPoint>\n"
                        "      <index>2</index>\n"
                        "      <dataPointTypeUrn>urn:example:dpt.position</dataPointTypeUrn>\n"
                        "      <dataPointName>position</dataPointName>\n"
                        "      <read>true</read>\n"
                        "      <write>true</write>\n"
                        "      <event>true</event>\n"
                        "      <eventAlways>false</eventAlways>\n"
                        "    </dataPoint>\n"
                        "  </channel>\n"
                        "</definitions>\n");

    // An unknown URN still yields a complete document, with an empty root.
    channelDef->GetChannelDef("urn:example:nothing", text);
    EXPECT_EQ(text, declaration + "<definitions/>\n");
    EXPECT_EQ(exit(channelDef), 1);
}

}  // namespace
