#!/usr/bin/env bash
# The manual page lints clean with both formatters, and names every option
# `vantorel --help` lists.
set -euo pipefail
page=$VANTOREL_BUILD_DIR/data/man/vantorel.1
vantorel=$VANTOREL_BUILD_DIR/bin/vantorel
fail=0

lint=$(mandoc -T lint -W warning "$page" 2>&1 || true)
[ -z "$lint" ] || { echo "mandoc -T lint:"; echo "$lint"; fail=1; }
lint=$(groff -ww -z -man "$page" 2>&1 || true)
[ -z "$lint" ] || { echo "groff -ww -z:"; echo "$lint"; fail=1; }

# The page as a reader sees it, and the options of --help (its usage line
# and its option lines alike).
shown=$(mandoc -T ascii "$page" | col -bx)
mapfile -t options < <("$vantorel" --help | grep -oE '(^|[ [|,])--?[a-z][a-z-]*' | grep -oE -- '--?[a-z][a-z-]*' | sort -u)
((${#options[@]} >= 5)) || { echo "--help listed only: ${options[*]}"; exit 1; }
for option in "${options[@]}"; do
  grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" <<<"$shown" || { echo "the page does not name $option"; fail=1; }
done
# The environment the programs read.
for var in SWAYSOCK WAYLAND_DISPLAY DISPLAY XDG_RUNTIME_DIR XDG_CONFIG_HOME VANTOREL_UPDATE_FEED; do
  grep -qw "$var" <<<"$shown" || { echo "the page does not name \$$var"; fail=1; }
done
exit $fail
