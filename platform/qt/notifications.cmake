# Notifications over D-Bus, the Qt main queue.
