# Notifications over D-Bus, the Qt main queue.
add_library(vantorel_qt_services STATIC
  ${CMAKE_CURRENT_LIST_DIR}/dbus_notification_center.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qt_main_queue.cpp
)
target_link_libraries(vantorel_qt_services PUBLIC vantorel_common Qt6::Core Qt6::DBus)
