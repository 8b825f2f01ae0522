# Links and the update feed over the network.
add_library(vantorel_qt_network STATIC
  qt_link_services.cpp
  qt_update_feed.cpp
)
target_link_libraries(vantorel_qt_network PUBLIC
  vantorel_services Qt6::Core Qt6::Network Qt6::Gui Qt6::Widgets)
