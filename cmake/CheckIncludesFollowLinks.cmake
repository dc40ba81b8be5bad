# cmake -DROOT=<source dir> -DLINKS=<file> -P CheckIncludesFollowLinks.cmake
# Each library includes only its own folder and the libraries it links,
# directly or through their links: fails naming every file and include that
# reaches a folder it does not link. The compiler refuses most of these (a
# library's include path holds only the folders it links); this check also
# names what the compiler finds beside the including file whatever the include
# path ("../ftp/…"), in the libraries and in the tests. LINKS
# is written at configure time and sets folivant_libraries,
# folivant_dir_<lib> and folivant_links_<lib>.
cmake_minimum_required(VERSION 3.25)
include(${LINKS})

foreach(lib ${folivant_libraries})
    set(dir_of_${lib} ${folivant_dir_${lib}})
    set(lib_of_${folivant_dir_${lib}} ${lib})
endforeach()

# The libraries a library reaches through its links, itself included.
function(reachable lib out)
    set(seen ${lib})
    set(queue ${lib})
    while(queue)
        list(POP_FRONT queue current)
        foreach(next ${folivant_links_${current}})
            if(DEFINED folivant_dir_${next} AND NOT next IN_LIST seen)
                list(APPEND seen ${next})
                list(APPEND queue ${next})
            endif()
        endforeach()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

set(problems "")
foreach(lib ${folivant_libraries})
    set(dir ${folivant_dir_${lib}})
    reachable(${lib} allowed)
    file(GLOB sources ${dir}/*.cpp ${dir}/*.h)
    foreach(source ${sources})
        file(STRINGS ${source} climbing REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*/)?\\.\\./")
        foreach(line ${climbing})
            file(RELATIVE_PATH name ${ROOT} ${source})
            string(STRIP "${line}" line)
            list(APPEND problems "${name}: ${line} (climbs out of the folder: name the folder instead)")
        endforeach()
        file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(line ${lines})
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" path "${line}")
            # Resolved against the whole tree (the including folder, then the
            # repository root, Platform/ and Classes/), so that what the
            # compiler would refuse is named here too.
            set(found "")
            foreach(base ${dir} ${ROOT} ${ROOT}/Platform ${ROOT}/Classes)
                if(EXISTS ${base}/${path})
                    get_filename_component(found ${base}/${path} DIRECTORY)
                    break()
                endif()
            endforeach()
            if(NOT found OR NOT DEFINED lib_of_${found})
                continue()
            endif()
            set(target ${lib_of_${found}})
            if(NOT target IN_LIST allowed)
                file(RELATIVE_PATH name ${ROOT} ${source})
                list(APPEND problems "${name}: #include \"${path}\" (library ${target}, which ${lib} does not link)")
            endif()
        endforeach()
    endforeach()
endforeach()
# A test's include path holds only the libraries it links (and tests/support),
# but a quoted include is found beside the including file whatever the path:
# no test climbs out of tests/ into a library's folder.
file(GLOB_RECURSE test_sources ${ROOT}/tests/*.cpp ${ROOT}/tests/*.h)
foreach(source ${test_sources})
    get_filename_component(source_dir ${source} DIRECTORY)
    file(STRINGS ${source} climbing REGEX "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*/)?\\.\\./")
    foreach(line ${climbing})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" path "${line}")
        get_filename_component(reached ${source_dir}/${path} ABSOLUTE)
        string(FIND "${reached}" "${ROOT}/tests/" at)
        if(NOT at EQUAL 0)
            file(RELATIVE_PATH name ${ROOT} ${source})
            list(APPEND problems "${name}: #include \"${path}\" (climbs out of tests/: include the library by its folder)")
        endif()
    endforeach()
endforeach()
if(problems)
    list(JOIN problems "\n  " report)
    message(FATAL_ERROR "includes beyond a library's links:\n  ${report}")
endif()
