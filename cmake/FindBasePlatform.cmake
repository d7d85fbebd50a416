# Finds the platform library that libchanneldefinition logs through, as a device or an SDK
# sysroot provides it: the header baseplatform/BasePlatform.h and the library libbaseplatform.
#
# Result: the imported target BasePlatform::BasePlatform and BasePlatform_FOUND.
# Cache variables that override what is found:
#   BasePlatform_INCLUDE_DIR  the directory holding baseplatform/BasePlatform.h
#   BasePlatform_LIBRARY      the library file (whatever soname it carries)
# BasePlatform_ROOT, CMAKE_PREFIX_PATH and a toolchain's sysroot steer the search as usual.
find_path(BasePlatform_INCLUDE_DIR baseplatform/BasePlatform.h)
find_library(BasePlatform_LIBRARY NAMES baseplatform)
mark_as_advanced(BasePlatform_INCLUDE_DIR BasePlatform_LIBRARY)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(BasePlatform
    REQUIRED_VARS BasePlatform_LIBRARY BasePlatform_INCLUDE_DIR)

if(BasePlatform_FOUND AND NOT TARGET BasePlatform::BasePlatform)
    add_library(BasePlatform::BasePlatform UNKNOWN IMPORTED)
    set_target_properties(BasePlatform::BasePlatform PROPERTIES
        IMPORTED_LOCATION "${BasePlatform_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${BasePlatform_INCLUDE_DIR}")
endif()
