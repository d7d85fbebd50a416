# Installed programs and libraries find the project's libraries relative to their own place
# ($ORIGIN), so that an install into any prefix runs without LD_LIBRARY_PATH, also after the
# prefix has been moved. An install into a system library directory (the Debian packages, /usr)
# carries no RUNPATH: the dynamic loader looks there anyway.
set(channeldef_full_libdir "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}")
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(channeldef_full_libdir "${CMAKE_INSTALL_LIBDIR}")
endif()
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr"
        OR channeldef_full_libdir IN_LIST CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES
        OR channeldef_full_libdir IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
    set(CHANNELDEF_INSTALL_RUNPATH OFF)
else()
    set(CHANNELDEF_INSTALL_RUNPATH ON)
endif()

# Gives `target`, installed into `destination` (relative to the prefix), a RUNPATH that reaches
# the installed library directory from there.
function(channeldef_install_runpath target destination)
    if(NOT CHANNELDEF_INSTALL_RUNPATH)
        return()
    endif()
    file(RELATIVE_PATH to_libdir "/${destination}" "/${CMAKE_INSTALL_LIBDIR}")
    set(runpath "$ORIGIN")
    if(to_libdir)
        set(runpath "$ORIGIN/${to_libdir}")
    endif()
    # RUNPATH rather than RPATH: LD_LIBRARY_PATH still wins, as a host developer expects.
    target_link_options(${target} PRIVATE "LINKER:--enable-new-dtags")
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${runpath}")
endfunction()
