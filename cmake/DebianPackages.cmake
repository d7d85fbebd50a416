# Debian packages, one per install component:
#   runtime                   libchanneldefinition1     the shared library
#   development               libchanneldefinition-dev  headers, library link, CMake and
#                                                        pkg-config files
#   tool                      channeldef                the command-line tool, when it is built
#   baseplatform              libbaseplatform1          the stand-in platform library, for
#   baseplatform-development  libbaseplatform-dev       development machines (stand-in builds)
# A device brings its own platform library, so no library package depends on the stand-in; the
# development package recommends it. The packages install where the build was configured to
# install: packaging/build-debs.sh configures for /usr and Debian's multiarch library directory.
# The architecture is the compiler's target, so a cross build gives packages of its own
# architecture. Every package carries a copyright file and a changelog; packaging/build-debs.sh
# then gives the library packages what CPack cannot express: an ldconfig trigger in place of
# maintainer scripts, and Multi-Arch: same.
set(CHANNELDEF_PACKAGE_CONTACT "libchanneldefinition developers <maintainers@channeldefinition.example.org>"
    CACHE STRING "Maintainer field of the Debian packages (name <address>)")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${CHANNELDEF_PACKAGE_CONTACT})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
if(TARGET channeldef)
    list(APPEND CPACK_COMPONENTS_ALL tool)
endif()
if(TARGET baseplatform)
    list(APPEND CPACK_COMPONENTS_ALL baseplatform baseplatform-development)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shlibs file in the runtime package, so that packages linking the library depend on it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# Where dpkg-shlibdeps finds the project's own libraries, which no installed package holds.
get_target_property(channeldefinition_dir channeldefinition BINARY_DIR)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${channeldefinition_dir})
if(TARGET baseplatform)
    get_target_property(baseplatform_dir baseplatform BINARY_DIR)
    list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${baseplatform_dir})
endif()

# A toolchain file may name the architecture; otherwise dpkg derives it from the compiler's target.
if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
        OUTPUT_VARIABLE target_triplet OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND dpkg-architecture -t ${target_triplet} -qDEB_HOST_ARCH
        OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET)
endif()

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libchanneldefinition${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# Each description follows the project description, the packages' common first line.
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "The shared library that a host process loads to learn the channel definitions
of the device. It logs through the device's platform library, libbaseplatform,
which the device provides.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libchanneldefinition-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
if(TARGET baseplatform)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_RECOMMENDS libbaseplatform-dev)
endif()
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "Development files of libchanneldefinition: headers, library links, and the
files that find_package(channeldefinition) and pkg-config read.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME channeldef)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
# The tool reads the log through the stand-in's sink.
set(CPACK_COMPONENT_TOOL_DEPENDS runtime baseplatform)
# Its bash completion works only with the bash-completion package, which loads it.
set(CPACK_DEBIAN_TOOL_PACKAGE_SUGGESTS bash-completion)
set(CPACK_COMPONENT_TOOL_DESCRIPTION
    "The command-line tool channeldef: shows what the library makes of a set of
definition files, and checks them for mistakes.")

set(CPACK_DEBIAN_BASEPLATFORM_PACKAGE_NAME libbaseplatform${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_BASEPLATFORM_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_BASEPLATFORM_DESCRIPTION
    "A stand-in for the device's platform library libbaseplatform, for development
machines: it writes log entries to standard error. A device provides its own.")

set(CPACK_DEBIAN_BASEPLATFORM-DEVELOPMENT_PACKAGE_NAME libbaseplatform-dev)
set(CPACK_DEBIAN_BASEPLATFORM-DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_BASEPLATFORM-DEVELOPMENT_DEPENDS baseplatform)
set(CPACK_COMPONENT_BASEPLATFORM-DEVELOPMENT_DESCRIPTION
    "Development files of the stand-in platform library: its header, library link
and pkg-config file.")

# Every package carries the copyright file and the changelog, as Debian wants them. Only a build
# for /usr makes packages (packaging/build-debs.sh); other installs go without.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(debian_dir ${PROJECT_BINARY_DIR}/debian)
    configure_file(packaging/debian/changelog.in ${debian_dir}/changelog @ONLY)
    # -n: no name or time in the archive, so every architecture's file is the same.
    execute_process(COMMAND gzip -9 -n -c ${debian_dir}/changelog
        OUTPUT_FILE ${debian_dir}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
    foreach(component IN LISTS CPACK_COMPONENTS_ALL)
        string(TOUPPER ${component} upper)
        install(FILES packaging/debian/copyright ${debian_dir}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
            COMPONENT ${component})
    endforeach()
endif()

include(CPack)
