# folivant_test_code()
# The calling folder's code only drives the libraries under test (test
# programs, their doubles, the tools the tests run): it is compiled without
# optimisation, which takes a third off compiling it, while the libraries keep
# the build's flags. A benchmark build optimises everything.
function(folivant_test_code)
    if(NOT FOLIVANT_BUILD_BENCH)
        add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-O0>)
    endif()
endfunction()

# folivant_precompile(<target>)
# With FOLIVANT_PRECOMPILE_HEADERS, the library's C++ files start from its own
# precompiled copy of cmake/Precompiled.h (made with the library's own flags),
# instead of reading those headers again in every batch. The test programs go
# without: their batches, mostly GoogleTest's expansions, compiled slower
# from it.
function(folivant_precompile target)
    if(NOT FOLIVANT_PRECOMPILE_HEADERS)
        return()
    endif()
    target_precompile_headers(${target} PRIVATE
        $<$<COMPILE_LANGUAGE:CXX>:${CMAKE_SOURCE_DIR}/cmake/Precompiled.h>)
    # Made again to the same bytes, so ccache can reuse what includes it.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-Xclang -fno-pch-timestamp>")
    endif()
endfunction()

# folivant_library(<target> [SOURCES <files>...] [EXCLUDE <files>...] [DEPS <targets/libs>...])
# Builds the .cpp/.h of the calling folder (not its subfolders) into a static
# library: every one of them, or the SOURCES named, less those EXCLUDEd (a
# folder that holds two layers builds each as its own library).
# Include path: a folder of the build that holds only a link named after the
# library's folder, so code includes "foundation/FileManager.h" or
# "core/Configuration.h", and reaches the folders of the libraries it links
# (their include paths are public) and no other: the compiler refuses an
# include that skips the layers.
function(folivant_library target)
    cmake_parse_arguments(ARG "" "" "SOURCES;EXCLUDE;DEPS" ${ARGN})
    if(ARG_SOURCES)
        list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
    else()
        file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    endif()
    if(ARG_EXCLUDE)
        list(TRANSFORM ARG_EXCLUDE PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE excluded)
        list(REMOVE_ITEM sources ${excluded})
    endif()
    add_library(${target} STATIC ${sources})
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    set(include_root ${CMAKE_BINARY_DIR}/include/${target})
    file(MAKE_DIRECTORY ${include_root})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${include_root}/${folder} SYMBOLIC)
    target_include_directories(${target} PUBLIC ${include_root})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    folivant_precompile(${target})
    set_property(GLOBAL APPEND PROPERTY FOLIVANT_LIBRARIES ${target})
endfunction()

# folivant_test(<name> [NO_WIDGETS] [DEPS ...] [LABELS ...] [TIMEOUT s])
# One GoogleTest executable per test folder, from every .cpp in it, run by
# CTest headless with the shared test main (without widgets when NO_WIDGETS).
function(folivant_test name)
    cmake_parse_arguments(ARG "NO_WIDGETS" "TIMEOUT" "DEPS;LABELS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    set(target test_${name})
    add_executable(${target} ${sources})
    if(ARG_NO_WIDGETS)
        target_link_libraries(${target} PRIVATE folivant_test_support_gui ${ARG_DEPS})
    else()
        target_link_libraries(${target} PRIVATE folivant_test_support ${ARG_DEPS})
    endif()
    target_compile_definitions(${target} PRIVATE
        FOLIVANT_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        FOLIVANT_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
    if(FOLIVANT_SANITIZE)
        add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/cmake/RunSanitized.sh $<TARGET_FILE:${target}>)
    else()
        add_test(NAME ${name} COMMAND ${target})
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    set(environment QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox)
    set(asan_options)
    if(FOLIVANT_SANITIZE AND name IN_LIST FOLIVANT_WEBENGINE_TESTS)
        list(APPEND asan_options new_delete_type_mismatch=0)
    endif()
    if(asan_options)
        list(JOIN asan_options : asan_options)
        list(APPEND environment ASAN_OPTIONS=${asan_options})
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${environment}")
    foreach(entry ${FOLIVANT_TEST_COSTS})
        if(entry MATCHES "^${name}=(.+)$")
            set_tests_properties(${name} PROPERTIES COST ${CMAKE_MATCH_1})
        endif()
    endforeach()
    if(ARG_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
    if(FOLIVANT_SANITIZE OR FOLIVANT_TSAN)
        foreach(label IN LISTS ARG_LABELS)
            if(label IN_LIST FOLIVANT_SANITIZE_SKIP_LABELS)
                set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
                set_tests_properties(${name} PROPERTIES DISABLED ON)
            endif()
        endforeach()
    endif()
endfunction()

