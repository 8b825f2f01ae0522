# The Debian package, made by CPack from the install rules: whatever any
# CMakeLists installs lands in it, under /usr. scripts/package.sh makes it.
#
# Depends comes from the shared libraries the programs load (dpkg-shlibdeps);
# the programs are stripped. No maintainer scripts: the icon cache, the
# desktop database and the manual page index are refreshed by the triggers of
# the packages that own them.

# CPack takes the programs as built: it would otherwise build `all` first,
# which in a tree with tests means every test and benchmark.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantorel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quillon)
set(CPACK_PACKAGE_CONTACT "Quillon <support@quillon.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "send windows to other workspaces from the tray")
# The long description, below the summary above; CPack indents its lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Vantorel sends the focused window to another virtual desktop with
ctrl+alt+super+1...9, from its tray menu, from a small picker under the
pointer, or by dragging a window's row in its Grid window. Every move is
verified against the window system, and a failure is told in a desktop
notification.
.
It runs on sway and on X11 with an EWMH window manager.")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://quillon.com/vantorel)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The first packaging of this version: not a native package, so its
# changelog is changelog.Debian.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What helps without being needed: failures reach the user as notifications,
# and the icon needs a tray host (the Grid is reached by a second start without one).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "notification-daemon | notify-osd | dunst | mako-notifier | xfce4-notifyd | plasma-workspace | gnome-shell, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "sway | x-window-manager")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The copyright and the changelog go into the package alone, not into a
# prefix install.
configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/DebianDocs.cmake.in ${PROJECT_BINARY_DIR}/debian/docs.cmake @ONLY)
set(CPACK_INSTALL_SCRIPTS ${PROJECT_BINARY_DIR}/debian/docs.cmake)
include(CPack)
