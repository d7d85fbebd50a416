/*
 * Filters log entries by level through the shared g_sc and appends them to a file; VelLog does not
 * consult the filter itself, so callers have to ask first.
 */
#include "baseplatform/BasePlatform.h"

#include <cstdio>
#include <cstdlib>

VelSysConfig g_sc;

bool VelLoggingStateIsActive(VelLogLevel level) {
    // The range check comes first because shifting by a negative or too large level is undefined.
    return level >= VelLogProgress && level <= VelLogError &&
           (g_sc.activeLogLevels & VelLogLevelBit(level)) != 0;
}

void VelLog(VelLogLevel level, std::string_view message, std::string_view function,
            std::string_view file, int line) {
    const char* path = std::getenv("DEVICE_PLATFORM_LOG");
    if (path == nullptr) return;
    std::FILE* log = std::fopen(path, "a");
    if (log == nullptr) return;
    // A string_view need not end in a null character, hence the explicit lengths.
    std::fprintf(log, "%s#%x level=%d at=%.*s:%d fn=%.*s | %.*s\n", g_sc.deviceName,
                 g_sc.deviceId, static_cast<int>(level), static_cast<int>(file.size()),
                 file.data(), line, static_cast<int>(function.size()), function.data(),
                 static_cast<int>(message.size()), message.data());
    std::fclose(log);
}
