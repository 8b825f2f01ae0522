# The status item: a tray icon with its menu, and programs started from it.
add_library(vantorel_qt_menu STATIC
  ${CMAKE_CURRENT_LIST_DIR}/qt_status_item.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qt_program_launcher.cpp)
target_link_libraries(vantorel_qt_menu PUBLIC vantorel_menu Qt6::Core Qt6::Gui Qt6::Widgets)
# Our symbol is compiled in, so the icon never depends on what is installed.
qt_add_resources(vantorel_qt_menu vantorel_icons
  PREFIX /vantorel
  BASE ${PROJECT_SOURCE_DIR}/data
  FILES ${PROJECT_SOURCE_DIR}/data/icons/vantorel.svg)
