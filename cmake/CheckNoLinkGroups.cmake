# cmake -DROOT=<source dir> -P CheckNoLinkGroups.cmake
# The libraries form no cycle, so nothing links with a rescanned group: fails
# when a CMake file of the tree asks for one.
file(GLOB_RECURSE lists ${ROOT}/CMakeLists.txt ${ROOT}/*.cmake)
set(found "")
foreach(list_file ${lists})
    if(list_file MATCHES "/(build[^/]*|node_modules)/" OR list_file MATCHES "CheckNoLinkGroups.cmake$")
        continue()
    endif()
    file(READ ${list_file} text)
    if(text MATCHES "LINK_GROUP")
        list(APPEND found ${list_file})
    endif()
endforeach()
if(found)
    message(FATAL_ERROR "linked as a rescanned group (the libraries must form no cycle): ${found}")
endif()
