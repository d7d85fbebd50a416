# Installs what a host project needs to find the library: the CMake package configuration
# (imported targets under channeldefinition::) and pkg-config files. Both locate the installed
# files relative to their own place, so an installed tree can be moved as a whole.
include(CMakePackageConfigHelpers)

set(CHANNELDEF_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/channeldefinition)
set(CHANNELDEF_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(EXPORT channeldefinitionTargets
    NAMESPACE channeldefinition::
    DESTINATION ${CHANNELDEF_CMAKE_DIR}
    COMPONENT development)

configure_package_config_file(cmake/channeldefinitionConfig.cmake.in
    ${PROJECT_BINARY_DIR}/channeldefinitionConfig.cmake
    INSTALL_DESTINATION ${CHANNELDEF_CMAKE_DIR}
    NO_SET_AND_CHECK_MACRO)
# The version file also rejects a package of another pointer size (an armhf tree for an amd64 host).
write_basic_package_version_file(${PROJECT_BINARY_DIR}/channeldefinitionConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
        ${PROJECT_BINARY_DIR}/channeldefinitionConfig.cmake
        ${PROJECT_BINARY_DIR}/channeldefinitionConfigVersion.cmake
        ${PROJECT_SOURCE_DIR}/cmake/FindBasePlatform.cmake
    DESTINATION ${CHANNELDEF_CMAKE_DIR}
    COMPONENT development)

# pkg-config: paths relative to the .pc file (${pcfiledir}). A build configured for /usr (the
# Debian packages) writes them literally instead: pkg-config leaves the system directories out of
# its output only when it recognises them as written.
function(channeldef_pkgconfig_path variable dir)
    if(IS_ABSOLUTE "${dir}")
        set(${variable} "${dir}" PARENT_SCOPE)
    else()
        set(${variable} "\${prefix}/${dir}" PARENT_SCOPE)
    endif()
endfunction()

if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR IS_ABSOLUTE "${CHANNELDEF_PKGCONFIG_DIR}")
    set(pc_prefix "${CMAKE_INSTALL_PREFIX}")
else()
    file(RELATIVE_PATH pc_up "${CMAKE_INSTALL_PREFIX}/${CHANNELDEF_PKGCONFIG_DIR}"
        "${CMAKE_INSTALL_PREFIX}")
    string(REGEX REPLACE "/$" "" pc_up "${pc_up}")
    set(pc_prefix "\${pcfiledir}/${pc_up}")
endif()
channeldef_pkgconfig_path(pc_libdir "${CMAKE_INSTALL_LIBDIR}")
channeldef_pkgconfig_path(pc_includedir "${CMAKE_INSTALL_INCLUDEDIR}")

# The stand-in brings its own .pc file; a device's platform library is found where the SDK's
# compiler looks by default.
if(TARGET baseplatform)
    set(pc_requires "Requires: baseplatform = ${PROJECT_VERSION}")
    configure_file(cmake/baseplatform.pc.in ${PROJECT_BINARY_DIR}/baseplatform.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/baseplatform.pc
        DESTINATION ${CHANNELDEF_PKGCONFIG_DIR}
        COMPONENT baseplatform-development)
    set(pc_platform_libs "")
else()
    set(pc_requires "")
    get_filename_component(pc_platform_name "${BasePlatform_LIBRARY}" NAME_WE)
    string(REGEX REPLACE "^lib" "-l" pc_platform_libs "${pc_platform_name}")
endif()
configure_file(cmake/channeldefinition.pc.in ${PROJECT_BINARY_DIR}/channeldefinition.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/channeldefinition.pc
    DESTINATION ${CHANNELDEF_PKGCONFIG_DIR}
    COMPONENT development)
