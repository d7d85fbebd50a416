# 32-bit ARM (armhf) with Debian's cross compiler and the armhf multiarch libraries:
#   apt-get install g++-arm-linux-gnueabihf qemu-user libboost-filesystem-dev:armhf ...
# Programs built here run under qemu-arm, which CTest and test discovery use as the emulator.
# qemu-arm runs without -L: the programs use the multiarch loader /lib/ld-linux-armhf.so.3 and
# the libraries in /usr/lib/arm-linux-gnueabihf. Pointing -L at the cross toolchain's own
# C library instead mixes two C libraries and crashes every program that starts a thread.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
# Packages and libraries come from the multiarch directories (/usr/lib/arm-linux-gnueabihf).
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

find_program(CHANNELDEF_QEMU_ARM qemu-arm)
if(CHANNELDEF_QEMU_ARM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CHANNELDEF_QEMU_ARM})
endif()
