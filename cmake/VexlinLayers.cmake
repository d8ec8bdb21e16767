# One static library per part of the tool set (each engine part, subpack,
# and later the desktop parts and plug-ins). A part's sources see the headers
# of the parts it links and of no other part: each part's headers are offered
# through a folder of its own under the build tree (a link to the part's
# source folder), and a target's include path holds only the folders of
# itself and its link dependencies. An include that runs to a part the
# target does not link (the core reaching up into the writers, say) is a
# build error: the header is not found. tests/layers checks the table, and
# refuses an include with ".." that climbs out of the part's folder (which
# the compiler would find beside the including file).
set(VEXLIN_VIEW_ROOT ${CMAKE_BINARY_DIR}/include-views)

# The include folders each part may see, for the layer test:
# VEXLIN_PART_VIEWS_<target> lists the part's own view and those of
# everything it links.
function(vexlin_record_views target view)
  set(views ${view})
  foreach(link ${ARGN})
    get_property(linked GLOBAL PROPERTY VEXLIN_PART_VIEWS_${link})
    list(APPEND views ${linked})
  endforeach()
  list(REMOVE_DUPLICATES views)
  set_property(GLOBAL PROPERTY VEXLIN_PART_VIEWS_${target} ${views})
endfunction()

# vexlin_part(<target> <folder from the source root> [EXCLUDE <files>...]
#             [LINKS <targets>...])
function(vexlin_part target folder)
  cmake_parse_arguments(PART "" "" "EXCLUDE;LINKS" ${ARGN})
  set(view ${VEXLIN_VIEW_ROOT}/${target})
  get_filename_component(parent ${view}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  foreach(excluded ${PART_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${folder}/${excluded})
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${view})
  target_link_libraries(${target} PUBLIC ${PART_LINKS})
  vexlin_record_views(${target} ${view} ${PART_LINKS})
  set_property(GLOBAL APPEND PROPERTY VEXLIN_PARTS "${target}=${folder}")
endfunction()
