// The platform library of a simulated device: the same calls as on a real device, but its own
// soname (libbaseplatform.so), its own record layout and its own entry format. The library
// built against it proves that nothing of the stand-in is needed on a device.
#pragma once

#include <string_view>

enum VelLogLevel : int {
    VelLogProgress = 0,
    VelLogNotice = 1,
    VelLogWarning = 2,
    VelLogError = 3,
};

constexpr unsigned int VelLogLevelBit(VelLogLevel level) {
    return 1u << static_cast<unsigned>(level);
}

constexpr unsigned int kVelDefaultLogLevels =
    VelLogLevelBit(VelLogNotice) | VelLogLevelBit(VelLogWarning) | VelLogLevelBit(VelLogError);

// A layout unlike the stand-in's: a library compiled against the wrong header copies the
// level mask into the wrong place, and the device then logs nothing of levels 0 and 1.
struct VelSysConfig {
    unsigned int deviceId = 0x5eed;
    char deviceName[12] = "simulated";
    unsigned int activeLogLevels = kVelDefaultLogLevels;
};

extern __attribute__((visibility("default"))) VelSysConfig g_sc;

__attribute__((visibility("default"))) bool VelLoggingStateIsActive(VelLogLevel level);

// Appends one entry to the file that the environment variable DEVICE_PLATFORM_LOG names.
__attribute__((visibility("default"))) void VelLog(VelLogLevel level, std::string_view message,
                                                   std::string_view function,
                                                   std::string_view file, int line);
