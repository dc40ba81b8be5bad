# cmake -DCOMPILER=<c++> -DFLAGS=<file> -DWORK=<dir> -P CheckHeadersCompileAlone.cmake
# Every header of every library compiles on its own: for each one a
# translation unit that includes only it ("folder/Name.h", as users include
# it) is checked with the library's include path and definitions
# (-fsyntax-only, one compiler process a header, no precompiled header).
# Fails naming each header that does not, with the start of the compiler's
# report.
# FLAGS is written at generate time and sets folivant_libraries,
# folivant_dir_<lib>, folivant_includes_<lib>, folivant_definitions_<lib> and
# folivant_standard.
cmake_minimum_required(VERSION 3.25)
include(${FLAGS})

set(problems "")
set(count 0)
foreach(lib ${folivant_libraries})
    set(dir ${folivant_dir_${lib}})
    get_filename_component(folder ${dir} NAME)
    set(arguments ${folivant_standard} -fPIC -fsyntax-only)
    foreach(definition ${folivant_definitions_${lib}})
        list(APPEND arguments -D${definition})
    endforeach()
    set(includes ${folivant_includes_${lib}})
    list(REMOVE_DUPLICATES includes)
    foreach(include ${includes})
        list(APPEND arguments -I${include})
    endforeach()
    file(GLOB headers ${dir}/*.h)
    foreach(header ${headers})
        get_filename_component(name ${header} NAME)
        get_filename_component(stem ${header} NAME_WE)
        set(unit ${WORK}/${lib}/${stem}.cpp)
        file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${folder}/${name}\"\n")
        execute_process(COMMAND ${COMPILER} ${arguments} ${unit}
            RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
        math(EXPR count "${count} + 1")
        if(NOT result EQUAL 0)
            # The compiler's first lines name the fault; the rest repeats it.
            string(SUBSTRING "${output}" 0 1500 output)
            string(APPEND problems "\n${folder}/${name}:\n${output}")
        endif()
    endforeach()
endforeach()
if(problems)
    message(FATAL_ERROR "headers that do not compile on their own:${problems}")
endif()
message(STATUS "${count} headers compile on their own")
