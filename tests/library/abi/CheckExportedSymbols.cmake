# Compares the dynamic symbols that a shared library exports with a checked-in list, and rejects
# exported symbols of Boost, of the standard library and of the library's internal classes.
# Usage: cmake -DNM=nm -DLIBRARY=libx.so -DEXPECTED=list.txt [-DCXXFILT=c++filt]
#              -P CheckExportedSymbols.cmake
# The list holds one mangled name a line; the rest of the line (the demangled name) and lines
# starting with # are for the reader.
cmake_minimum_required(VERSION 3.16)

# Patterns that no exported symbol may match: the interface carries no Boost or standard library
# instantiation, and none of the document store's classes.
set(forbidden_patterns
    "boost"
    "^_Z(T[VIST])?N?K?St"
    "ChannelDefinitionParser|ChanneldefinitionParser|DefinitionStore|MergedSection|KeyTable|UrnIndex")

function(demangled symbol out)
    set(text "${symbol}")
    if(CXXFILT)
        execute_process(COMMAND ${CXXFILT} ${symbol} OUTPUT_VARIABLE text
            OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(report title symbols out)
    set(text "${${out}}${title}\n")
    foreach(symbol IN LISTS symbols)
        demangled(${symbol} name)
        string(APPEND text "  ${symbol}  ${name}\n")
    endforeach()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
    OUTPUT_VARIABLE nm_output ERROR_VARIABLE nm_error RESULT_VARIABLE nm_result)
if(NOT nm_result EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${nm_error}")
endif()
string(REPLACE "\n" ";" nm_lines "${nm_output}")
set(actual "")
foreach(line IN LISTS nm_lines)
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ ]+)$")
        list(APPEND actual "${CMAKE_MATCH_1}")
    endif()
endforeach()
list(REMOVE_DUPLICATES actual)
list(SORT actual)
if(NOT actual)
    message(FATAL_ERROR "No exported symbol read from ${LIBRARY}:\n${nm_output}")
endif()

file(STRINGS ${EXPECTED} list_lines)
set(expected "")
foreach(line IN LISTS list_lines)
    if(line MATCHES "^([^# ]+)")
        list(APPEND expected "${CMAKE_MATCH_1}")
    endif()
endforeach()
list(SORT expected)

set(unexpected ${actual})
list(REMOVE_ITEM unexpected ${expected})
set(missing ${expected})
list(REMOVE_ITEM missing ${actual})
set(forbidden "")
foreach(symbol IN LISTS actual expected)
    foreach(pattern IN LISTS forbidden_patterns)
        if(symbol MATCHES "${pattern}")
            list(APPEND forbidden ${symbol})
        endif()
    endforeach()
endforeach()
list(REMOVE_DUPLICATES forbidden)

set(failure "")
if(unexpected)
    report("${LIBRARY} exports symbols that are not in the list:" "${unexpected}" failure)
endif()
if(missing)
    report("${LIBRARY} no longer exports these symbols of the list:" "${missing}" failure)
endif()
if(forbidden)
    report("Symbols that must never be exported (Boost, std, internal classes):" "${forbidden}"
           failure)
endif()
if(failure)
    message("${failure}")
    message(FATAL_ERROR "The exported interface differs from ${EXPECTED}. A change of it is "
            "deliberate: edit the list with it, and keep the forbidden symbols out of the library.")
endif()
list(LENGTH actual count)
message(STATUS "${count} exported symbols, as listed")
