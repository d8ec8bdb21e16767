# What `cmake --install` puts under the prefix. The programs find their
# plug-ins (Recoder.so, FRAMEDEC.so) and their helpers (rasterpipe, our
# dvdauthor front, subpack, kelpo) in their own directory, so all of them
# live together in one private directory, <prefix>/lib/vexlin, as they do in
# <build>/bin. The commands a user types are links to them in <prefix>/bin
# (relative, so that the tree can be moved or unpacked anywhere); a program
# started through such a link follows it to its real directory. Helpers
# that are no command of their own stay off PATH: our dvdauthor front would
# hide Debian's dvdauthor there.
#
# <prefix>/lib/vexlin/          the programs, the helpers, the plug-ins,
#                               templates -> ../../share/vexlin/templates
# <prefix>/bin/                 kelpo -> ../lib/vexlin/kelpo, ...
# <prefix>/share/vexlin/templates/   the DVD menu templates and their pictures
# <prefix>/share/doc/vexlin/    README.md, copyright (the licences)
set(VEXLIN_INSTALL_PROGRAM_DIR lib/vexlin CACHE STRING
  "Where the programs and plug-ins are installed, relative to the prefix")
set(VEXLIN_INSTALL_DATA_DIR share/vexlin)
set(VEXLIN_INSTALL_DOC_DIR share/doc/vexlin)

# The commands on PATH, and the programs only the others start. A new
# program adds its target here.
set(VEXLIN_COMMANDS kelpo chunkslice subpack vexlin-net vexlin-dvd vexlin cutdesk recsim telsim vexlin-breaks)
set(VEXLIN_HELPERS rasterpipe dvdauthor-front)
set(VEXLIN_PLUGINS recoder framedec)

set(command_targets)
foreach(target ${VEXLIN_COMMANDS})
  if(TARGET ${target})
    list(APPEND command_targets ${target})
  endif()
endforeach()
install(TARGETS ${command_targets} ${VEXLIN_HELPERS} RUNTIME DESTINATION ${VEXLIN_INSTALL_PROGRAM_DIR})
# Plug-ins are loaded, never run: no execute bit.
install(TARGETS ${VEXLIN_PLUGINS} LIBRARY DESTINATION ${VEXLIN_INSTALL_PROGRAM_DIR}
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The links, made in the build tree (pointing nowhere there) and installed as
# links.
set(link_dir ${CMAKE_BINARY_DIR}/install-links)
file(REMOVE_RECURSE ${link_dir})
file(MAKE_DIRECTORY ${link_dir}/bin ${link_dir}/program)
file(RELATIVE_PATH bin_to_programs /prefix/bin /prefix/${VEXLIN_INSTALL_PROGRAM_DIR})
set(command_links)
foreach(target ${command_targets})
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  file(CREATE_LINK ${bin_to_programs}/${name} ${link_dir}/bin/${name} SYMBOLIC)
  list(APPEND command_links ${link_dir}/bin/${name})
endforeach()
install(FILES ${command_links} DESTINATION bin)

# The templates beside the programs, where the build tree has them too.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/templates/ DESTINATION ${VEXLIN_INSTALL_DATA_DIR}/templates)
file(RELATIVE_PATH programs_to_data /prefix/${VEXLIN_INSTALL_PROGRAM_DIR} /prefix/${VEXLIN_INSTALL_DATA_DIR})
file(CREATE_LINK ${programs_to_data}/templates ${link_dir}/program/templates SYMBOLIC)
install(FILES ${link_dir}/program/templates DESTINATION ${VEXLIN_INSTALL_PROGRAM_DIR})

# The licence (LICENSE, with what the plug-ins' libraries add to it) in the
# form Debian wants it.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/dist/debian/copyright
  DESTINATION ${VEXLIN_INSTALL_DOC_DIR})
