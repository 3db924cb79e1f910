# Wayland protocol code made at build time: wayland-scanner's client header and private code of
# one protocol XML, in the calling folder's build folder under protocols/. The two outputs are
# appended to the list named by `out_list`.
find_program(TOLVANE_WAYLAND_SCANNER wayland-scanner)

function(tolvane_wayland_protocol name xml out_list)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/protocols/${name})
  add_custom_command(OUTPUT ${out}-client-protocol.h ${out}.c
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/protocols
                     COMMAND ${TOLVANE_WAYLAND_SCANNER} client-header ${xml} ${out}-client-protocol.h
                     COMMAND ${TOLVANE_WAYLAND_SCANNER} private-code ${xml} ${out}.c
                     DEPENDS ${xml} VERBATIM)
  set(${out_list} ${${out_list}} ${out}-client-protocol.h ${out}.c PARENT_SCOPE)
endfunction()
