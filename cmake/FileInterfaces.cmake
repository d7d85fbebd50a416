# 64-bit file and time interfaces on 32-bit targets: channeldef_file_interfaces, which the
# project's own targets get through channeldef_warnings.
# By default a 32-bit glibc program calls open, fstat, readdir, ... with a 32-bit off_t, ino_t and
# time_t, and fstat fails with EOVERFLOW on a file whose size, inode number or time stamp does not
# fit: such a definition file could not be read. _FILE_OFFSET_BITS=64 selects the 64-bit file
# interfaces, _TIME_BITS=64 the 64-bit time_t (glibc 2.34 and later; an older glibc ignores it,
# so it is set only where time_t then has 64 bits). scripts/check-imports.sh checks the result.
#
# Neither changes an interface of the library or the platform library: their headers pass no
# off_t, time_t or struct stat. Boost.Filesystem is built with 64-bit file interfaces itself and
# passes a time_t only in last_write_time (and creation_time from 1.75 on), which the library and
# the tool do not call; Debian 12's armhf Boost has a 32-bit time_t there, so
# scripts/check-imports.sh fails a build with 64-bit time that calls either.
add_library(channeldef_file_interfaces INTERFACE)
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
    return()
endif()

include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_DEFINITIONS -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64)
check_cxx_source_compiles([[
    #include <sys/types.h>
    #include <ctime>
    static_assert(sizeof(off_t) == 8, "64-bit off_t");
    static_assert(sizeof(std::time_t) == 8, "64-bit time_t");
    int main() { return 0; }
]] CHANNELDEF_HAVE_TIME_BITS_64)
unset(CMAKE_REQUIRED_DEFINITIONS)
if(CHANNELDEF_HAVE_TIME_BITS_64)
    set(time_bits ON)
else()
    set(time_bits OFF)
    message(STATUS "The C library has no 64-bit time_t for 32-bit programs: time_t stays 32-bit")
endif()
# Read by scripts/check-imports.sh.
set(CHANNELDEF_TIME_BITS_64 ${time_bits} CACHE INTERNAL "32-bit target built with _TIME_BITS=64")
target_compile_definitions(channeldef_file_interfaces INTERFACE
    _FILE_OFFSET_BITS=64 $<$<BOOL:${time_bits}>:_TIME_BITS=64>)
unset(time_bits)
