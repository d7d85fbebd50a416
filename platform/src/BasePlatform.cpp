// The stand-in platform library (baseplatform/BasePlatform.h): the log entry point and its
// default sink.
#include "baseplatform/BasePlatform.h"

#include <cstdio>

VelSysConfig g_sc;

namespace {

VelLogSink g_sink = nullptr;
void* g_sinkContext = nullptr;

bool IsKnownLevel(VelLogLevel level) { return level >= VelLogProgress && level <= VelLogError; }

}  // namespace

bool VelLoggingStateIsActive(VelLogLevel level) {
    // The range check comes first because shifting by a negative or too large level is undefined.
    // The default mask 14 leaves out level 0, whose bit is 1.
    return IsKnownLevel(level) && (g_sc.activeLogLevels & VelLogLevelBit(level)) != 0;
}

void VelLog(VelLogLevel level, std::string_view message, std::string_view function,
            std::string_view file, int line) {
    if (g_sink != nullptr) {
        // The views need not end in NUL, so a sink must go by their sizes.
        g_sink(g_sinkContext, level, message, function, file, line);
        return;
    }
    // One write per entry keeps lines whole when several processes share the stream.
    std::fprintf(stderr, "[%d] %.*s:%d %.*s: %.*s\n", static_cast<int>(level),
                 static_cast<int>(file.size()), file.data(), line,
                 static_cast<int>(function.size()), function.data(),
                 static_cast<int>(message.size()), message.data());
}

void VelSetLogSink(VelLogSink sink, void* context) {
    g_sink = sink;
    g_sinkContext = context;
}
