# Helpers that every folder uses to declare its targets.

# vsm_add_folders(FOLDER ...) adds the named subfolders of the calling folder, in
# the order given. Any other subfolder that holds a CMakeLists.txt stops the
# configure step: a folder left out of the list would drop out of the build, and
# its tests with it, without anyone noticing.
function(vsm_add_folders)
    file(GLOB present RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
        ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
    foreach(file IN LISTS present)
        get_filename_component(folder ${file} DIRECTORY)
        if(NOT folder IN_LIST ARGN)
            message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${folder} has a CMakeLists.txt "
                "but is not listed in ${CMAKE_CURRENT_LIST_FILE}")
        endif()
    endforeach()
    foreach(folder IN LISTS ARGN)
        add_subdirectory(${folder})
    endforeach()
endfunction()

# The sources that can compile differently in the two builds:
# vsm_sources_reading_control_build(OUT SOURCE ...). Only a file whose own text
# or in-tree include closure mentions VSM_CONTROL_BUILD can; the layer check
# (scripts/check-layers.py) judges them, so configure and check agree.
function(vsm_sources_reading_control_build out)
    if(NOT EXISTS /usr/bin/python3)
        message(FATAL_ERROR "Configure needs /usr/bin/python3 to run scripts/check-layers.py, "
            "which sorts the shared libraries' sources (scripts/setup-deps.sh installs it)")
    endif()
    execute_process(
        COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/check-layers.py
                --reads-control-build ${CMAKE_SOURCE_DIR} ${ARGN}
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
        OUTPUT_VARIABLE reading
        OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" reading "${reading}")
    set(${out} ${reading} PARENT_SCOPE)
endfunction()

# The shared folders differ between the library's build and the control
# application's. vsm_add_dual_library(NAME SOURCES ... LINK ...) makes two static
# libraries, NAME_api and NAME_control; the second carries VSM_CONTROL_BUILD.
# LINK names other dual libraries by their stem (linked build for build) or plain
# targets (linked as they are).
# A source that cannot tell the builds apart (vsm_sources_reading_control_build)
# compiles once, into the object library NAME_common both archives take their
# copy from; the layer check fails if one that can comes to be among them.
function(vsm_add_dual_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DUAL;LINK" ${ARGN})
    if(NOT ARG_SOURCES)
        # A folder with nothing to compile yet still passes its dependencies on.
        foreach(build api control)
            add_library(${name}_${build} INTERFACE)
            foreach(dep IN LISTS ARG_DUAL)
                target_link_libraries(${name}_${build} INTERFACE ${dep}_${build})
            endforeach()
            target_link_libraries(${name}_${build} INTERFACE ${ARG_LINK})
        endforeach()
        return()
    endif()
    vsm_sources_reading_control_build(dual_sources ${ARG_SOURCES})
    set(common_sources ${ARG_SOURCES})
    if(dual_sources)
        list(REMOVE_ITEM common_sources ${dual_sources})
    endif()
    set(builds api control)
    if(common_sources)
        # Built as the library's build is, whose usage requirements it shares.
        list(PREPEND builds common)
    endif()
    foreach(build IN LISTS builds)
        if(build STREQUAL "common")
            add_library(${name}_common OBJECT ${common_sources})
            set_target_properties(${name}_common PROPERTIES VSM_BOTH_BUILDS ON)
        else()
            add_library(${name}_${build} STATIC ${dual_sources})
            if(common_sources)
                # An object library linked directly adds its objects to the archive.
                target_link_libraries(${name}_${build} PRIVATE ${name}_common)
            endif()
        endif()
        target_include_directories(${name}_${build} PUBLIC ${CMAKE_SOURCE_DIR})
        target_compile_definitions(${name}_${build} PUBLIC VSM_BUILDING_VESMAR)
        if(build STREQUAL "control")
            target_compile_definitions(${name}_${build} PUBLIC VSM_CONTROL_BUILD)
        endif()
        if(build STREQUAL "common")
            # What it needs to compile, as the library's build sees it, but no
            # link dependencies: through the archives that take its objects
            # those would reach the library's link twice.
            foreach(dep IN LISTS ARG_DUAL ARG_LINK)
                if(dep IN_LIST ARG_DUAL)
                    set(dep ${dep}_api)
                endif()
                foreach(usage INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
                    set_property(TARGET ${name}_common APPEND PROPERTY ${usage}
                        "$<TARGET_PROPERTY:${dep},INTERFACE_${usage}>")
                endforeach()
            endforeach()
            # The layer check judges its includes by what its archives link.
            set_target_properties(${name}_common PROPERTIES VSM_LAYER_LINKS ${name}_api)
            continue()
        endif()
        foreach(dep IN LISTS ARG_DUAL)
            target_link_libraries(${name}_${build} PUBLIC ${dep}_${build})
        endforeach()
        target_link_libraries(${name}_${build} PUBLIC ${ARG_LINK})
    endforeach()
endfunction()

# All *.cpp files of the calling folder, for folders that hold one subsystem.
macro(vsm_glob_sources var)
    file(GLOB ${var} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
endmacro()

# ccache caches a file built with a precompiled header only when told that the
# header's macros and time stamps may be ignored (and clang's header must not
# carry its own time stamp, below).
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    foreach(lang C CXX)
        set(CMAKE_${lang}_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
            CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
            ${CMAKE_${lang}_COMPILER_LAUNCHER})
    endforeach()
endif()

# Precompiled headers are used with clang only: with them, GCC 12 reports its
# false array-bounds warnings in inlined string code (which -Werror makes fatal).
set(VSM_PRECOMPILE OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(VSM_PRECOMPILE ON)
    add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
endif()

# The Qt headers most window files include. Parsing them takes longer than
# compiling most of those files, so a target that shows windows parses them once
# into a precompiled header with clang: vsm_precompile_qt_widgets(TARGET). GCC
# builds parse them once a batch (VSM_UNITY_BUILD).
set(VSM_QT_WIDGETS_HEADERS
    <QApplication> <QDialog> <QLabel> <QLineEdit> <QPainter> <QPointer> <QPushButton>
    <QTimer> <QWidget>)
function(vsm_precompile_qt_widgets target)
    if(VSM_PRECOMPILE)
        target_precompile_headers(${target} PRIVATE ${VSM_QT_WIDGETS_HEADERS})
    endif()
endfunction()

# vsm_add_test_suite(FOLDER BUILDS api control LINK ...)
# One test program per build from every *.cpp in tests/FOLDER; CTest names carry
# the build as prefix and the folder as label, so `ctest -L foundation` runs one
# subsystem. LINK entries ending in a dual stem get _api/_control appended by
# DUAL. Each test runs with VSM_TEST_ENVIRONMENT (the sanitizer build's options).
# GoogleTest's headers, and Qt's where the suite links Qt, are precompiled once
# per program instead of parsed for every test file.
function(vsm_add_test_suite folder)
    cmake_parse_arguments(ARG "" "" "BUILDS;DUAL;LINK" ${ARGN})
    if(NOT ARG_BUILDS)
        set(ARG_BUILDS single)
    endif()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(NOT sources)
        return()
    endif()
    foreach(build IN LISTS ARG_BUILDS)
        if(build STREQUAL "single")
            set(target test_${folder})
            set(prefix "")
        else()
            set(target test_${folder}_${build})
            set(prefix "${build}.")
        endif()
        add_executable(${target} ${sources})
        if(VSM_PRECOMPILE)
            target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
            if(ARG_LINK MATCHES "Qt6::")
                target_precompile_headers(${target} PRIVATE ${VSM_QT_WIDGETS_HEADERS})
            endif()
            if(ARG_LINK MATCHES "Qt6::Test")
                target_precompile_headers(${target} PRIVATE <QTest>)
            endif()
        endif()
        target_link_libraries(${target} PRIVATE vsm_test_support ${ARG_LINK})
        foreach(dep IN LISTS ARG_DUAL)
            target_link_libraries(${target} PRIVATE ${dep}_${build})
        endforeach()
        # A case that hangs fails here instead of holding up the whole run;
        # tests wait on conditions, so no case comes near this.
        set(properties LABELS ${folder} TIMEOUT 300)
        if(VSM_TEST_ENVIRONMENT)
            list(APPEND properties ENVIRONMENT "${VSM_TEST_ENVIRONMENT}")
        endif()
        gtest_discover_tests(${target}
            TEST_PREFIX "${folder}.${prefix}"
            PROPERTIES ${properties}
            DISCOVERY_TIMEOUT 60)
    endforeach()
endfunction()

# vsm_add_script_test(NAME SCRIPT TIMEOUT SECONDS LABELS ... [ARGS ...])
# A Python driver run as a test: `python3 SCRIPT --build BUILD_FOLDER ARGS`.
# The drivers exit 77 when a prerequisite (the stand-in, a tool, a module) is
# missing, and say which.
function(vsm_add_script_test name script)
    cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS;ARGS" ${ARGN})
    add_test(NAME ${name}
        COMMAND /usr/bin/python3 ${script} --build ${CMAKE_BINARY_DIR} ${ARG_ARGS})
    set_tests_properties(${name} PROPERTIES
        LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT} SKIP_RETURN_CODE 77
        ENVIRONMENT "${VSM_TEST_ENVIRONMENT}")
endfunction()

# vsm_add_script_cases(PREFIX SCRIPT OPTION TIMEOUT SECONDS LABELS ...
#                      CASES NAME VALUE NAME VALUE ...)
# One script test a case, named PREFIX followed by the case's NAME, that runs
# the script with `OPTION VALUE`.
function(vsm_add_script_cases prefix script option)
    cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS;CASES" ${ARGN})
    list(LENGTH ARG_CASES count)
    math(EXPR odd "${count} % 2")
    if(count EQUAL 0 OR odd)
        message(FATAL_ERROR "${prefix}: CASES wants pairs of a name and a value")
    endif()
    math(EXPR last "${count} - 2")
    foreach(index RANGE 0 ${last} 2)
        math(EXPR next "${index} + 1")
        list(GET ARG_CASES ${index} name)
        list(GET ARG_CASES ${next} value)
        vsm_add_script_test(${prefix}${name} ${script} TIMEOUT ${ARG_TIMEOUT}
            LABELS ${ARG_LABELS} ARGS ${option} ${value})
    endforeach()
endfunction()
