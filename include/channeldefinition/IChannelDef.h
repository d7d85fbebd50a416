// The host's view of the channel definition service. The slot order of the virtual operations is
// part of the binary interface.
//
// Results. Init and Refresh return kLoaded (1) whatever they found: unusable paths and files are
// reported in the log only. GetDataPointIndex answers kNoChannelRecord (-2) or kNoSuchDataPoint
// (-3) when it finds no index. Nothing is thrown into the host except std::bad_alloc when memory
// runs out; a reload that runs out of memory leaves the object answering as before it.
//
// Lifetimes of what the service hands out. A Channel* is owned by the service object:
// - the first successful read of a URN (through GetChannelDefStructure, or GetDataPointIndex,
//   which reads the channel) returns the object's channel buffer. The buffer keeps its address,
//   but its contents are replaced by the next first successful read of any other URN, and reset
//   to the empty channel by a completed Refresh or further Init. Pointers and references into
//   its texts and data points (such as &channel->dataPoints[0].dataPointName) become invalid
//   with each of these, and with Exit;
// - every later read of the same URN returns its cache entry: valid and unchanged until Exit,
//   across reloads, which do not replace it;
// - a failed read returns the empty channel, one record for the whole process: valid until the
//   library is unloaded. Nothing writes to it; hosts must not either.
// A text query replaces the caller's string only once the whole text exists.
//
// Threads. The library starts no threads and takes no locks. Calls on one service object must
// not overlap, Init and Refresh included. Separate service objects share nothing mutable and may
// be used on different threads at once. InitLogging and the platform's log settings are
// process-wide: set them before other threads use the library.
#pragma once

#include <string>

#include "channeldefinition/Channel.h"
#include "channeldefinition/Export.h"

// The version of this interface and of the library that implements it.
#define CHANNELDEF_VERSION_MAJOR 1
#define CHANNELDEF_VERSION_MINOR 0
#define CHANNELDEF_VERSION_PATCH 0
#define CHANNELDEF_VERSION \
    (CHANNELDEF_VERSION_MAJOR * 10000 + CHANNELDEF_VERSION_MINOR * 100 + CHANNELDEF_VERSION_PATCH)
#define CHANNELDEF_VERSION_TEXT_OF_(major, minor, patch) #major "." #minor "." #patch
#define CHANNELDEF_VERSION_TEXT_OF(major, minor, patch) \
    CHANNELDEF_VERSION_TEXT_OF_(major, minor, patch)
// "1.0.0"
#define CHANNELDEF_VERSION_STRING                                                  \
    CHANNELDEF_VERSION_TEXT_OF(CHANNELDEF_VERSION_MAJOR, CHANNELDEF_VERSION_MINOR, \
                               CHANNELDEF_VERSION_PATCH)

namespace channeldef {
// What Init and Refresh return.
constexpr int kLoaded = 1;
// GetDataPointIndex: the channel lookup gave no record at all (a null channel URN).
constexpr int kNoChannelRecord = -2;
// GetDataPointIndex: the channel has no data point of that name, or cannot be read.
constexpr int kNoSuchDataPoint = -3;
}  // namespace channeldef

class CHANNELDEF_API IChannelDef {
public:
    // Use Exit, which deletes the object through this destructor.
    virtual ~IChannelDef();

    // Replaces the configured directories (";"-separated) and reloads every definition file.
    // Invalidates the contents of the channel buffer (see above) once the reload completes; the
    // cache entries stay. Returns kLoaded.
    virtual int Init(const char* pszConfigurationParameter) = 0;
    // Finds and loads the definition files of the configured directories again. Invalidates the
    // contents of the channel buffer once the reload completes; the cache entries stay. Returns
    // kLoaded.
    virtual int Refresh() = 0;
    // The resolved channel record; never null: the empty channel when it cannot be read. A first
    // read returns the channel buffer, whose contents the next first read of another URN and
    // every completed reload replace; later reads return the cache entry, valid until Exit.
    // A channel fails to read (among other reasons) when a data point index is above 65535.
    virtual Channel* GetChannelDefStructure(const char* pszURN) = 0;
    // XML text of one definition, or of the whole section for a null or empty URN, written into
    // `definition`, which is replaced only once the whole text exists. Invalidates no record.
    virtual void GetChannelDef(const char* pszURN, std::string& definition) = 0;
    virtual void GetDatapointDef(const char* pszURN, std::string& definition) = 0;
    virtual void GetValueTypeDef(const char* pszURN, std::string& definition) = 0;
    // Index of the channel's first data point with that name; kNoSuchDataPoint when there is
    // none, kNoChannelRecord for a null channel URN. Reads the channel as
    // GetChannelDefStructure does, so a first read of its URN replaces the channel buffer.
    virtual int GetDataPointIndex(const char* pszChannelURN, const char* pszDataPointName) = 0;
    // Reserved; answers 255.
    virtual int GetOperations(const std::string& name, unsigned short flags);

protected:
    IChannelDef() = default;
    IChannelDef(const IChannelDef&) = default;
    IChannelDef& operator=(const IChannelDef&) = default;
};
