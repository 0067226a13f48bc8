cmake_minimum_required(VERSION 3.25)
# Fails when a source of Marlune includes a header of a layer above its own. Run by ctest as
#   cmake -DROOT=<marlune folder> -P layers.cmake
#
# The table, top to bottom (the README's architecture table shows the same):
#   programs and windows   startup control panels evaluation/view   may use everything below
#   device binding         device                                   may use the libraries below
#   libraries and tools    files settings evaluation recordings records results whatif capability drift gauge plots
#                          judge resultscli dashboard cli           may use each other, no X11
set(window_layer startup control panels evaluation/view)
set(device_layer device)
set(library_layer files settings evaluation recordings records results whatif capability drift summaries gauge plots judge resultscli dashboard cli)

# The layer a path inside the marlune folder belongs to ("" when none).
function(layer_of path out)
    set(layer "")
    foreach(candidate IN ITEMS window device library)
        foreach(folder IN LISTS ${candidate}_layer)
            if(path MATCHES "^${folder}/" AND layer STREQUAL "")
                set(layer ${candidate})
            endif()
        endforeach()
    endforeach()
    set(${out} "${layer}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/*.cpp" "${ROOT}/*.h")
set(problems "")
set(checked 0)
foreach(source IN LISTS sources)
    layer_of("${source}" own)
    if(own STREQUAL "window" OR own STREQUAL "")
        continue()
    endif()
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${ROOT}/${source}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
        string(REGEX MATCH "[\"<]([^\">]+)[\">]" _ "${line}")
        set(header "${CMAKE_MATCH_1}")
        layer_of("${header}" used)
        if(used STREQUAL "window" OR (own STREQUAL "library" AND (used STREQUAL "device" OR header MATCHES "^(xcb/|X11/)")))
            string(APPEND problems "  ${source} (${own}) includes ${header} (${used})\n")
        endif()
    endforeach()
endforeach()
if(problems)
    message(FATAL_ERROR "a layer includes one above it:\n${problems}")
endif()
message(STATUS "layers: ${checked} sources below the windows include nothing of a layer above their own")
