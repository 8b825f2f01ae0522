# The command-line processes (`vantorel`'s diagnostic modes and every `yabai`
# client) are started once per move, so their start-up is what the user waits
# for. Loading libstdc++ and the xcb libraries costs more than their own work:
# link those statically and keep only the C library shared. The archives come
# before the shared xcb libraries that vantorel_x11 brings along, and
# --as-needed then drops those. Sanitizer builds keep the plain shared linking.
pkg_check_modules(LEAN_XCB REQUIRED xcb xcb-res)
set(VANTOREL_LEAN_ARCHIVES)
foreach(lib IN LISTS LEAN_XCB_STATIC_LIBRARIES)
  find_library(LEAN_STATIC_${lib} NAMES lib${lib}.a REQUIRED)
  list(APPEND VANTOREL_LEAN_ARCHIVES ${LEAN_STATIC_${lib}})
endforeach()

function(vantorel_lean_startup target)
  if(VANTOREL_SANITIZE)
    return()
  endif()
  target_link_libraries(${target} PRIVATE ${VANTOREL_LEAN_ARCHIVES})
  target_link_options(${target} PRIVATE -Wl,--as-needed -static-libstdc++ -static-libgcc)
endfunction()
