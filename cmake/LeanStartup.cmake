# The command-line processes (`vantorel`'s diagnostic modes and every `yabai`
# client) are started once per move, so their start-up is what the user waits
# for. Mapping and relocating libstdc++ and the xcb libraries costs more than
# their own work: such an executable takes them from their static archives
# (vantorel_lean_startup). glibc stays shared: it is mapped by every process
# anyway, and a static one would resolve host names (an X display on another
# host) through NSS modules that must match the glibc it was linked with.
# Sanitizer builds keep the plain shared linking.
#
# The xcb libraries are linked through vantorel_link_<module> (xcb, xcb-res):
# the shared library, or in a lean executable its static archives, at the
# place on the link line where the library that calls them sits.

function(vantorel_link_module module)
  pkg_check_modules(LINK_${module} REQUIRED IMPORTED_TARGET ${module})
  set(archives)
  foreach(lib IN LISTS LINK_${module}_STATIC_LIBRARIES)
    find_library(LEAN_STATIC_${lib} NAMES lib${lib}.a REQUIRED)
    list(APPEND archives ${LEAN_STATIC_${lib}})
  endforeach()
  add_library(vantorel_link_${module} INTERFACE)
  set(lean "$<BOOL:$<TARGET_PROPERTY:VANTOREL_LEAN_STARTUP>>")
  target_link_libraries(vantorel_link_${module} INTERFACE
    "$<${lean}:${archives}>" "$<$<NOT:${lean}>:PkgConfig::LINK_${module}>")
endfunction()

vantorel_link_module(xcb)
vantorel_link_module(xcb-res)

function(vantorel_lean_startup target)
  if(VANTOREL_SANITIZE)
    return()
  endif()
  set_target_properties(${target} PROPERTIES VANTOREL_LEAN_STARTUP ON)
  # --as-needed: a shared library nothing calls (libm, added for every C++
  # program) is not loaded at start. --gc-sections drops what nothing calls of
  # the static archives, and packed relative relocations keep the table the
  # loader reads at start a few hundred bytes instead of tens of kilobytes:
  # fewer pages to map and fault in.
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--as-needed
    -Wl,--gc-sections -Wl,-z,pack-relative-relocs)
endfunction()
