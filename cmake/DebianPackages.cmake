# Debian packages, one per install component:
#   runtime      libchanneldefinition1     the shared libraries with their sonames
#   development  libchanneldefinition-dev  headers, library links, CMake and pkg-config files
#   tool         channeldef                the command-line tool, when it is built
# The packages install where the build was configured to install: packaging/build-debs.sh
# configures for /usr and Debian's multiarch library directory. The architecture is the
# compiler's target, so a cross build gives packages of its own architecture.
set(CHANNELDEF_PACKAGE_CONTACT "libchanneldefinition developers <channeldefinition@localhost>"
    CACHE STRING "Maintainer field of the Debian packages")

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
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shlibs file in the runtime package, so that packages linking the library depend on it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# Where dpkg-shlibdeps finds the project's own libraries, which no installed package holds.
get_target_property(channeldefinition_dir channeldefinition BINARY_DIR)
get_target_property(baseplatform_dir baseplatform BINARY_DIR)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${channeldefinition_dir} ${baseplatform_dir})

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
of the device, and the platform library it logs through.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libchanneldefinition-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "Development files of libchanneldefinition: headers, library links, and the
files that find_package(channeldefinition) and pkg-config read.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME channeldef)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOL_DEPENDS runtime)
set(CPACK_COMPONENT_TOOL_DESCRIPTION
    "The command-line tool channeldef: shows what the library makes of a set of
definition files, and checks them for mistakes.")

include(CPack)
