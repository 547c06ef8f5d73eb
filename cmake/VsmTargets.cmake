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

# The shared folders differ between the library's build and the control
# application's. vsm_add_dual_library(NAME SOURCES ... LINK ...) makes two static
# libraries, NAME_api and NAME_control; the second carries VSM_CONTROL_BUILD.
# LINK names other dual libraries by their stem (linked build for build) or plain
# targets (linked as they are).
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
    foreach(build api control)
        add_library(${name}_${build} STATIC ${ARG_SOURCES})
        target_include_directories(${name}_${build} PUBLIC ${CMAKE_SOURCE_DIR})
        target_compile_definitions(${name}_${build} PUBLIC VSM_BUILDING_VESMAR)
        if(build STREQUAL "control")
            target_compile_definitions(${name}_${build} PUBLIC VSM_CONTROL_BUILD)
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

# vsm_add_test_suite(FOLDER BUILDS api control LINK ...)
# One test program per build from every *.cpp in tests/FOLDER; CTest names carry
# the build as prefix and the folder as label, so `ctest -L foundation` runs one
# subsystem. LINK entries ending in a dual stem get _api/_control appended by
# DUAL.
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
        target_link_libraries(${target} PRIVATE vsm_test_support ${ARG_LINK})
        foreach(dep IN LISTS ARG_DUAL)
            target_link_libraries(${target} PRIVATE ${dep}_${build})
        endforeach()
        gtest_discover_tests(${target}
            TEST_PREFIX "${folder}.${prefix}"
            PROPERTIES LABELS ${folder}
            DISCOVERY_TIMEOUT 60)
    endforeach()
endfunction()
