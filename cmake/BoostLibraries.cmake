# Boost for the library: the oldest series that devices ship is the floor, and
# CHANNELDEF_STATIC_BOOST links its archives in. Sets CHANNELDEF_BOOST_LIBRARIES.
# Boost.System is header-only since 1.69; a static build links its archive as well (it holds next
# to nothing), so that the library carries everything it takes from Boost.
if(CHANNELDEF_STATIC_BOOST)
    set(Boost_USE_STATIC_LIBS ON)
    find_package(Boost 1.69 REQUIRED COMPONENTS filesystem system)
    set(CHANNELDEF_BOOST_LIBRARIES Boost::filesystem Boost::system)
    # Only position-independent archives link into a shared library. Debian's armhf archives
    # are; its amd64 ones are built as position-independent executables' code and are not.
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_LIBRARIES ${CHANNELDEF_BOOST_LIBRARIES})
    set(CMAKE_REQUIRED_FLAGS -fPIC)
    set(CMAKE_REQUIRED_LINK_OPTIONS -shared)
    check_cxx_source_compiles([[
        #include <boost/filesystem/operations.hpp>
        bool Exists(const char* path) { return boost::filesystem::exists(path); }
    ]] CHANNELDEF_STATIC_BOOST_LINKS_INTO_SHARED_LIBRARY)
    unset(CMAKE_REQUIRED_LIBRARIES)
    unset(CMAKE_REQUIRED_FLAGS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(NOT CHANNELDEF_STATIC_BOOST_LINKS_INTO_SHARED_LIBRARY)
        message(FATAL_ERROR "CHANNELDEF_STATIC_BOOST: the static Boost.Filesystem archive "
            "(${Boost_FILESYSTEM_LIBRARY_RELEASE}) is not position-independent code and cannot be "
            "linked into the shared library. Use Boost archives built with -fPIC (Debian's armhf "
            "ones are), or link Boost's shared libraries (CHANNELDEF_STATIC_BOOST=OFF).")
    endif()
else()
    find_package(Boost 1.69 REQUIRED COMPONENTS filesystem)
    set(CHANNELDEF_BOOST_LIBRARIES Boost::filesystem)
endif()
