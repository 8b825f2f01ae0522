#!/usr/bin/env bash
# Installs everything Vantorel needs to build, run and test on Debian 12.
# Idempotent: packages already present are left as they are.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git clang-format
  # libraries
  libxcb1-dev libxcb-icccm4-dev libxcb-res0-dev libxcb-xtest0-dev
  nlohmann-json3-dev libgtest-dev libgmock-dev
  qt6-base-dev qt6-base-dev-tools
  # the test desktop
  xvfb xauth openbox wmctrl xdotool x11-utils dbus dbus-x11 procps strace
  dunst libnotify-bin
  # the dumps' JSON read back as a script would
  jq
  # the front ends' tests: accessibility over AT-SPI, the tray host, SVG icons, screenshots
  at-spi2-core python3-gi python3-pyatspi gir1.2-atspi-2.0 trayer libqt6svg6 imagemagick
  # sway: the compositor (headless in tests), terminals as windows, typed keys, screenshots,
  # and Qt's Wayland platform
  sway foot wtype grim qt6-wayland
  # GNOME: the platform's bus client (sd-bus), and a headless GNOME Shell with the tray's
  # extension for the tests (no Extensions app: it would look for updates online)
  libsystemd-dev gnome-shell mutter gjs xwayland gnome-shell-extension-appindicator
  # the package and what it installs: CPack's DEB (dpkg-shlibdeps, file), its checks
  # (lintian, AppStream, the desktop entry, the manual page), the shells it completes for
  dpkg-dev file lintian appstream desktop-file-utils mandoc groff-base man-db bsdextrautils
  bash-completion zsh fish tmux
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
