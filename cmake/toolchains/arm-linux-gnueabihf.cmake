# 32-bit ARM (armhf). Two ways to use it:
# - Debian's cross compiler with the armhf multiarch libraries (the armhf preset):
#     apt-get install g++-arm-linux-gnueabihf qemu-user libboost-filesystem-dev:armhf ...
# - A device SDK: its compiler prefix and its sysroot, which holds the device's libraries:
#     cmake -S . -B build-device --toolchain cmake/toolchains/arm-linux-gnueabihf.cmake \
#         -DCHANNELDEF_CROSS_PREFIX=/opt/sdk/bin/arm-vendor-linux-gnueabihf- \
#         -DCMAKE_SYSROOT=/opt/sdk/sysroot -DCHANNELDEF_PLATFORM=system
#   Further roots to search (CMAKE_FIND_ROOT_PATH) may be given as well; headers, libraries and
#   packages are then taken only from the roots, programs only from the build machine.
# The project's own targets get the 64-bit file and time interfaces of the C library on any 32-bit
# target (cmake/FileInterfaces.cmake), so a device SDK's compiler needs no flags for them.
# Programs built here run under qemu-arm, which CTest and test discovery use as the emulator.
# qemu-arm runs without -L: the programs use the multiarch loader /lib/ld-linux-armhf.so.3 and
# the libraries in /usr/lib/arm-linux-gnueabihf. Pointing -L at the cross toolchain's own
# C library instead mixes two C libraries and crashes every program that starts a thread.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
# Packages and libraries come from the multiarch directories (lib/arm-linux-gnueabihf).
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CHANNELDEF_CROSS_PREFIX "arm-linux-gnueabihf-" CACHE STRING
    "Prefix of the cross compiler's programs (a path may lead it)")
# try_compile projects read this file again and need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CHANNELDEF_CROSS_PREFIX)
set(CMAKE_C_COMPILER ${CHANNELDEF_CROSS_PREFIX}gcc)
set(CMAKE_CXX_COMPILER ${CHANNELDEF_CROSS_PREFIX}g++)

if(CMAKE_SYSROOT OR CMAKE_FIND_ROOT_PATH)
    if(CMAKE_SYSROOT)
        list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_SYSROOT})
    endif()
    set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
    set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
    set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
    set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
endif()

find_program(CHANNELDEF_QEMU_ARM qemu-arm)
if(CHANNELDEF_QEMU_ARM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CHANNELDEF_QEMU_ARM})
endif()
