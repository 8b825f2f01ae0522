# The running application's event loop: X events and quit signals on it.
add_library(vantorel_qt_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/xcb_event_notifier.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quit_signals.cpp
)
target_link_libraries(vantorel_qt_app PUBLIC vantorel_common Qt6::Core PkgConfig::XCB)
