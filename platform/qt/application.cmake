# The running application's event loop: the window system's events and quit signals on it.
add_library(vantorel_qt_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/qt_event_loop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quit_signals.cpp
)
target_link_libraries(vantorel_qt_app PUBLIC vantorel_common Qt6::Core)
