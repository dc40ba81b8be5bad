# Instrumented builds, each in a build folder of its own.
# FOLIVANT_SANITIZE: everything, tests included, with AddressSanitizer and
#   UndefinedBehaviorSanitizer (`make sanitize`). Any report ends the program
#   with an error, so CTest fails on it.
# FOLIVANT_FUZZ: the same, plus libFuzzer's coverage in every library, so the
#   fuzz targets link libFuzzer (`make fuzz`; clang only).
# FOLIVANT_TSAN: everything, tests included, with ThreadSanitizer (`make tsan`).
#   The hand-offs through Qt's event queue and thread pool are marked
#   (Platform/foundation/ThreadHandOff.h), so what it reports of our own code
#   is a race.
if(FOLIVANT_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "FOLIVANT_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
endif()

if(FOLIVANT_SANITIZE OR FOLIVANT_FUZZ)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    # The runtime's defaults, in every program made after this point.
    add_library(folivant_sanitizer_defaults OBJECT ${CMAKE_CURRENT_LIST_DIR}/SanitizerDefaults.cpp)
    link_libraries(folivant_sanitizer_defaults)
endif()
if(FOLIVANT_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(FOLIVANT_TSAN)
    if(FOLIVANT_SANITIZE OR FOLIVANT_FUZZ)
        message(FATAL_ERROR "FOLIVANT_TSAN cannot be combined with FOLIVANT_SANITIZE or FOLIVANT_FUZZ")
    endif()
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
    add_library(folivant_tsan_defaults OBJECT ${CMAKE_CURRENT_LIST_DIR}/ThreadSanitizerDefaults.cpp)
    link_libraries(folivant_tsan_defaults)
endif()

# Tests that show web pages with Qt WebEngine. Its own code deletes objects
# through operator delete with a size other than the one allocated, with no
# frame of ours in the report; ASan's check for that is turned off for these
# tests alone. A new test that trips it in WebEngine's code is added here.
set(FOLIVANT_WEBENGINE_TESTS app app_preview app_preview_peer app_scaled web_ui cloud_google_ui)

# The sanitizer build is for what the normal run cannot show: memory and
# undefined-behaviour faults in our own code. Tests with these labels ran in
# the normal build already and add nothing under the sanitizers (`peer`:
# another program judges our output, and mostly runs that program); the
# sanitizer build neither builds their programs nor runs them.
set(FOLIVANT_SANITIZE_SKIP_LABELS peer CACHE STRING "Labels of the tests the sanitizer builds leave out")
