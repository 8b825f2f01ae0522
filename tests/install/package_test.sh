#!/usr/bin/env bash
# The Debian package, made by CPack from this build tree as scripts/package.sh
# makes it from the install preset.
#   package_test.sh build      makes it (once, for the two below)
#   package_test.sh contents   its files, its fields, lintian, AppStream, the desktop entry
#   package_test.sh install    apt installs and removes it: as root with CI=true only
#                              (a throwaway machine), skipped elsewhere
set -euo pipefail
build=$VANTOREL_BUILD_DIR
out=$build/tests/install/package
app_id=com.quillon.vantorel

deb() {
  local found=("$out"/vantorel_*.deb)
  [ -f "${found[0]}" ] || { echo "no package in $out (package_build failed?)"; exit 1; }
  echo "${found[0]}"
}

case $1 in
build)
  rm -rf "$out"
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$build/tests/install/cpack.log" 2>&1 ||
    { cat "$build/tests/install/cpack.log"; exit 1; }
  deb
  ;;
contents)
  package=$(deb)
  fail=0
  files=$(dpkg-deb -c "$package" | awk '{ print $6 }' | sed 's|^\./|/|')
  for f in /usr/bin/vantorel /usr/libexec/vantorel/vantorel-app /usr/libexec/vantorel/yabai \
    /usr/share/applications/$app_id.desktop /usr/share/icons/hicolor/scalable/apps/$app_id.svg \
    /usr/share/man/man1/vantorel.1.gz /usr/share/bash-completion/completions/vantorel \
    /usr/share/zsh/vendor-completions/_vantorel /usr/share/fish/vendor_completions.d/vantorel.fish \
    /usr/share/metainfo/$app_id.metainfo.xml /usr/share/doc/vantorel/copyright \
    /usr/share/doc/vantorel/changelog.Debian.gz; do
    grep -qxF "$f" <<<"$files" || { echo "not in the package: $f"; fail=1; }
  done
  # Nothing outside /usr, and nothing of the build tree (tests, benchmarks).
  outside=$(grep -vE '^/(usr/?)?$|^/usr/' <<<"$files" || true)
  [ -z "$outside" ] || { echo "outside /usr:"; echo "$outside"; fail=1; }
  ! grep -qE 'test|bench' <<<"$files" || { echo "test files:"; grep -E 'test|bench' <<<"$files"; fail=1; }

  # Depends from the libraries the programs load; the recommendations.
  depends=$(dpkg-deb -f "$package" Depends)
  for lib in libc6 libqt6widgets6 libqt6dbus6 libqt6network6; do
    grep -qE "(^|, )$lib( |,|$)" <<<"$depends" || { echo "Depends lacks $lib: $depends"; fail=1; }
  done
  [ -n "$(dpkg-deb -f "$package" Recommends)" ] || { echo "no Recommends"; fail=1; }
  # No maintainer scripts: the triggers of the icon cache, the desktop
  # database and the manual page index do their work.
  control=$(dpkg-deb --ctrl-tarfile "$package" | tar -t | sed 's|^\./||' | sort | tr '\n' ' ')
  [ "$control" = " control md5sums " ] || [ "$control" = "control md5sums " ] ||
    { echo "control files: $control"; fail=1; }

  tree=$(mktemp -d)
  trap 'rm -rf "$tree"' EXIT
  dpkg-deb -x "$package" "$tree"
  for program in usr/bin/vantorel usr/libexec/vantorel/vantorel-app usr/libexec/vantorel/yabai; do
    ! readelf -S "$tree/$program" | grep -qE '\.debug_|\.symtab' || { echo "not stripped: $program"; fail=1; }
  done
  "$tree/usr/bin/vantorel" --version | grep -qx "vantorel $(dpkg-deb -f "$package" Version | sed "s/-[^-]*$//")" ||
    { echo "the package's version is not the program's"; fail=1; }
  appstreamcli validate --no-net "$tree/usr/share/metainfo/$app_id.metainfo.xml" || fail=1
  desktop-file-validate "$tree/usr/share/applications/$app_id.desktop" || fail=1
  man_lint=$(zcat "$tree/usr/share/man/man1/vantorel.1.gz" | mandoc -T lint -W warning 2>&1 || true)
  [ -z "$man_lint" ] || { echo "$man_lint"; fail=1; }

  # Lintian: no error. Its warnings are printed for the reader.
  report=$(lintian --no-tag-display-limit "$package" 2>&1 || true)
  [ -z "$report" ] || echo "$report"
  ! grep -q '^E:' <<<"$report" || fail=1
  exit $fail
  ;;
install)
  if [ "$(id -u)" -ne 0 ] || [ "${CI:-}" != true ]; then
    echo "skipped: installs into the machine, so it runs as root with CI=true only (CI's throwaway machine)"
    exit 77
  fi
  if dpkg-query -W -f='${Status}' vantorel 2>/dev/null | grep -q 'install ok installed'; then
    echo "skipped: a vantorel package is already installed here"
    exit 77
  fi
  package=$(deb)
  fail=0
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends "$package" >/dev/null
  mapfile -t files < <(dpkg-query -L vantorel | while read -r f; do [ -d "$f" ] || echo "$f"; done)
  /usr/bin/vantorel --version | grep -qx "vantorel .*" || { echo "vantorel --version failed"; fail=1; }
  if command -v man >/dev/null; then
    man -P cat vantorel 2>/dev/null | grep -q -- '--dump-windows' || { echo "man vantorel shows no page"; fail=1; }
  fi
  completed=$(bash --norc -c '
    source /usr/share/bash-completion/bash_completion
    _completion_loader vantorel
    COMP_WORDS=(vantorel --m); COMP_CWORD=1; COMP_LINE="vantorel --m"; COMP_POINT=${#COMP_LINE}
    _vantorel vantorel --m vantorel
    printf "%s\n" "${COMPREPLY[@]}"')
  grep -qx -- --move <<<"$completed" || { echo "bash completes --m to: $completed"; fail=1; }
  appstreamcli validate --no-net /usr/share/metainfo/$app_id.metainfo.xml || fail=1
  desktop-file-validate /usr/share/applications/$app_id.desktop || fail=1

  apt-get remove -y -qq vantorel >/dev/null
  for f in "${files[@]}"; do
    [ ! -e "$f" ] || { echo "left after apt remove: $f"; fail=1; }
  done
  [ ! -e /usr/libexec/vantorel ] || { echo "left after apt remove: /usr/libexec/vantorel"; fail=1; }
  exit $fail
  ;;
esac
