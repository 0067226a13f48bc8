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

# The drawing test and its input libraries, when the project's folder is given (-DPROJECT_ROOT):
#   libSorbin, libTarvik   sorbin/ tarvik/     their own headers and pointinput/ only: nothing of the
#                                              drawing test, whose folder loads them
#   the C interface        pointinput/         nothing of this project
#   drawing without window vantreltest_core's sources (colours, traces, marks, settings, canvas,
#                                              evidence): no widget and no header of the window
# and, within Marlune's window layer, the sources of marlune_core, which builds no window:
#   the application context, the command line, X11 properties, the service's shutdown (startup/),
#   the pacing, bring-up and vendor queries (control/): no widget and no header of a window
if(DEFINED PROJECT_ROOT)
    # Each rule: the sources it governs => what none of them may include (matched against the
    # include's text with its quotes or brackets).
    set(rules
        "^(sorbin|tarvik)/=>^\"(app/|input/|vantreltest/|marlune/|startup/|control/|panels/)"
        "^pointinput/=>^\""
        "^vantreltest/app/(colors|traces|marks|drawingsettings|canvas|drawingevidence)\\.(cpp|h)$=>^<(QtWidgets|QWidget|QDialog|QApplication|QMainWindow)|^\"(input/|captions|messagedlg|setupdlg|drawingwindow|pointsources|pointrelay|touchmouse)"
        "^marlune/(startup/(appcontext|commandline|x11windows|sharedconstants|serviceshutdown)|control/(pacing|devicequeries|devicebringup))\\.(cpp|h)$=>^<(QtWidgets|QWidget|QDialog|QApplication|QMainWindow|QMessageBox|QLabel)|^\"(panels/|evaluation/view/|control/(marlune|modalloopscope)\\.h|startup/(startupobjects|unattendedrun|singleapplication)\\.h)")
    set(drawing_checked 0)
    file(GLOB_RECURSE drawing_sources RELATIVE "${PROJECT_ROOT}" "${PROJECT_ROOT}/sorbin/*" "${PROJECT_ROOT}/tarvik/*"
         "${PROJECT_ROOT}/pointinput/*" "${PROJECT_ROOT}/vantreltest/*" "${PROJECT_ROOT}/marlune/startup/*" "${PROJECT_ROOT}/marlune/control/*")
    foreach(source IN LISTS drawing_sources)
        if(NOT source MATCHES "\\.(cpp|h)$")
            continue()
        endif()
        foreach(rule IN LISTS rules)
            string(FIND "${rule}" "=>" at)
            string(SUBSTRING "${rule}" 0 ${at} governed)
            math(EXPR from "${at} + 2")
            string(SUBSTRING "${rule}" ${from} -1 forbidden)
            if(NOT source MATCHES "${governed}")
                continue()
            endif()
            math(EXPR drawing_checked "${drawing_checked} + 1")
            file(STRINGS "${PROJECT_ROOT}/${source}" includes REGEX "^[ \t]*#[ \t]*include")
            foreach(line IN LISTS includes)
                string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*" "" included "${line}")
                if(included MATCHES "${forbidden}")
                    string(APPEND problems "  ${source} includes ${included}\n")
                endif()
            endforeach()
        endforeach()
    endforeach()
    if(problems)
        message(FATAL_ERROR "a source includes what its layer may not:\n${problems}")
    endif()
    message(STATUS "layers: ${drawing_checked} sources of the drawing test, its libraries and marlune_core include only what their layer may")
endif()
