// Stand-in for the device's platform library: logging and the system configuration.
//
// The channel definition library logs only through VelLoggingStateIsActive and VelLog. Both are
// defined out of line in libbaseplatform.so so that a host can interpose its own platform library.
#pragma once

#include <string_view>

#define VEL_API __attribute__((visibility("default")))

enum VelLogLevel : int {
    VelLogProgress = 0,  // progress of the service object
    VelLogNotice = 1,    // entry of text queries, missing or empty content
    VelLogWarning = 2,   // not used by the channel definition library
    VelLogError = 3,     // errors
};

// Bit (1 << level) of a level mask.
constexpr unsigned int VelLogLevelBit(VelLogLevel level) {
    return 1u << static_cast<unsigned>(level);
}

// Levels written when the host configures nothing: everything except progress.
constexpr unsigned int kVelDefaultLogLevels =
    VelLogLevelBit(VelLogNotice) | VelLogLevelBit(VelLogWarning) | VelLogLevelBit(VelLogError);

// Everything the platform keeps of the host's system configuration. Copied whole by the host's
// InitLogging call; trivially copyable.
struct VelSysConfig {
    // Bit n set: entries of level n are written (see VelLogLevelBit).
    unsigned int activeLogLevels = kVelDefaultLogLevels;
};

extern VEL_API VelSysConfig g_sc;

// True when entries of `level` are currently written (levels outside 0..3 never are).
VEL_API bool VelLoggingStateIsActive(VelLogLevel level);

// Writes one entry: one line on standard error, or one call of the installed sink.
VEL_API void VelLog(VelLogLevel level, std::string_view message, std::string_view function,
                    std::string_view file, int line);

// Receives entries instead of standard error, for tests and tools that show or check the log.
using VelLogSink = void (*)(void* context, VelLogLevel level, std::string_view message,
                            std::string_view function, std::string_view file, int line);

// Installs `sink` (with its `context`); a null sink restores writing to standard error.
VEL_API void VelSetLogSink(VelLogSink sink, void* context);
