# A layer of src/ is a static library whose headers other code reaches only by linking it. Every
# layer gets an include folder of its own in the build tree, holding one forwarding header per
# header of the layer ("http/http_client.h" -> src/http/http_client.h), and no other include folder
# reaches into src/. So `#include "page/..."` in http/ does not compile: http does not link page.
function(vorl_add_layer target)
    cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LINKS;PRIVATE_LINKS" ${ARGN})
    add_library(${target} STATIC ${ARG_SOURCES})
    set(root ${PROJECT_BINARY_DIR}/layers/${target})
    set(forwarders)
    set(sources)
    foreach(source IN LISTS ARG_SOURCES)
        list(APPEND sources ${CMAKE_CURRENT_SOURCE_DIR}/${source})
        if(source MATCHES "\\.h$")
            file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/${source})
            file(CONFIGURE OUTPUT ${root}/${path}
                CONTENT "#include \"${CMAKE_CURRENT_SOURCE_DIR}/${source}\"\n" @ONLY)
            list(APPEND forwarders ${root}/${path})
        endif()
    endforeach()
    # A header that left the layer must not stay reachable through an old forwarder.
    file(GLOB_RECURSE existing ${root}/*.h)
    foreach(file IN LISTS existing)
        if(NOT file IN_LIST forwarders)
            file(REMOVE ${file})
        endif()
    endforeach()
    target_include_directories(${target} PUBLIC ${root})
    # For a second build of the same sources with other flags (the fuzzers' instrumented copy).
    set_target_properties(${target} PROPERTIES VORL_SOURCES "${sources}" VORL_INCLUDE_DIR ${root})
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
    target_compile_options(${target} PRIVATE ${vorl_warnings})
endfunction()
