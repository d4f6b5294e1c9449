# A program is built floor by floor: each folder is a static library of its own that links the floors below it, and
# its headers are reachable only as "<folder>/<name>.h" through an include folder of its own in the build tree. A
# file that names a header of a floor above its own, or of a floor beside it, fails to compile.

# velmor_expose_folder(<target> <folder>): the sources' folder becomes reachable as "<its name>/..." to the target and
# to whatever links it, and no other folder of the same tree does.
function(velmor_expose_folder target folder)
    get_filename_component(name ${folder} NAME)
    set(floor ${PROJECT_BINARY_DIR}/floors/${target})
    file(MAKE_DIRECTORY ${floor})
    file(CREATE_LINK ${folder} ${floor}/${name} SYMBOLIC)
    target_include_directories(${target} PUBLIC ${floor})
endfunction()

# velmor_floor(<target> <folder> [EXCLUDE <file names>...] [BELOW <targets>...]): the folder's sources (found anew
# when a file is added or removed) as one static library on the floors named by BELOW.
function(velmor_floor target folder)
    cmake_parse_arguments(ARG "" "" "EXCLUDE;BELOW" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.h ${folder}/*.ui)
    foreach(excluded ${ARG_EXCLUDE})
        list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/${excluded})
    endforeach()
    add_library(${target} STATIC ${sources})
    velmor_expose_folder(${target} ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
    target_link_libraries(${target} PUBLIC ${ARG_BELOW})
endfunction()
