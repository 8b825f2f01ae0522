#!/usr/bin/env bash
# Drives one shell's completion of vantorel, as installed from data/completions:
# `vantorel --mo<TAB>` gives --move, and after --move the window ids of
# `vantorel --dump-windows` (with their titles where the shell shows them),
# then the Space ids of `vantorel --dump`. Runs on a test desktop of its own
# with two windows, the build's vantorel first on the PATH.
#   completion_test.sh bash|zsh|fish
set -euo pipefail
shell=$1
command -v "$shell" >/dev/null || { echo "skipped: $shell is not installed"; exit 77; }
build=$VANTOREL_BUILD_DIR
completions=$VANTOREL_SOURCE_DIR/data/completions

if [ "${2:-}" != --inside ]; then
  exec "$build/bin/test-desktop" --desktops 4 -- bash "$0" "$shell" --inside
fi

pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
open() { # open TITLE DESKTOP: a window; prints its id once it is managed
  local out
  out=$(mktemp)
  "$build/bin/testwin" --title "$1" --class Mail --desktop "$2" >"$out" &
  pids+=($!)
  for _ in $(seq 200); do [ -s "$out" ] && break; sleep 0.05; done
  head -n1 "$out"
  rm -f "$out"
}
inbox=$(open "Inbox: 3 new" 1)
notes=$(open "notes.txt" 2)
[ -n "$inbox" ] && [ -n "$notes" ] || { echo "no test windows"; exit 1; }
export PATH=$build/bin:$PATH LC_ALL=C.UTF-8
mapfile -t spaces < <(vantorel --dump | sed -n 's/^  space [0-9]*  id=\([0-9]*\) .*/\1/p')
((${#spaces[@]} == 4)) || { echo "vantorel --dump: ${spaces[*]}"; exit 1; }

fail=0
expect() { # expect WHAT OUTPUT LINE...: every LINE is a line of OUTPUT
  local what=$1 output=$2
  shift 2
  for line in "$@"; do
    grep -qxF -- "$line" <<<"$output" || { printf '%s: no line "%s" in:\n%s\n' "$what" "$line" "$output"; fail=1; }
  done
}
refuse() { # refuse WHAT OUTPUT TEXT: OUTPUT does not contain TEXT
  if grep -qF -- "$3" <<<"$2"; then printf '%s: "%s" in:\n%s\n' "$1" "$3" "$2"; fail=1; fi
}

case $shell in
bash)
  # The function the completion file registers, called as bash calls it.
  complete_line() { # complete_line WORD...: what bash offers for the last word
    bash --norc -c '
      source "$0"
      spec=$(complete -p vantorel)
      [[ $spec == "complete -F _vantorel vantorel" ]] || { echo "registered: $spec" >&2; exit 1; }
      COMP_WORDS=("${@}"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      COMP_LINE="${*}"; COMP_POINT=${#COMP_LINE}
      _vantorel vantorel "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
      printf "%s\n" "${COMPREPLY[@]}"' "$completions/vantorel.bash" "$@"
  }
  expect "--mo" "$(complete_line vantorel --mo)" --move
  expect "--d" "$(complete_line vantorel --d)" --dump --dump-windows
  expect "a window id" "$(complete_line vantorel --move '')" "$inbox" "$notes"
  expect "a Space id" "$(complete_line vantorel --move "$inbox" '')" "${spaces[@]}"
  refuse "a Space id" "$(complete_line vantorel --move "$inbox" '')" --dump
  ;;
fish)
  complete_line() { # complete_line LINE: fish's candidates, "word<TAB>description"
    fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$completions/vantorel.fish" "$1"
  }
  expect "--mo" "$(complete_line 'vantorel --mo')" $'--move\tMove a window to a Space'
  expect "a window id" "$(complete_line 'vantorel --move ')" \
    "$inbox"$'\tMail \u00b7 Inbox: 3 new' "$notes"$'\tMail \u00b7 notes.txt'
  expect "a Space id" "$(complete_line "vantorel --move $inbox ")" \
    "${spaces[0]}"$'\tspace 1 of display 1' "${spaces[3]}"$'\tspace 4 of display 1'
  refuse "a Space id" "$(complete_line "vantorel --move $inbox ")" --dump
  ;;
zsh)
  # An interactive zsh in tmux: the line typed, Tab pressed, the screen read.
  command -v tmux >/dev/null || { echo "skipped: tmux is not installed"; exit 77; }
  home=$(mktemp -d)
  fpath_dir=$home/functions
  mkdir -p "$fpath_dir"
  cp "$completions/_vantorel" "$fpath_dir/"
  cat >"$home/.zshrc" <<ZSHRC
fpath=("$fpath_dir" \$fpath)
autoload -Uz compinit && compinit -u -d "$home/.zcompdump"
zstyle ':completion:*' list-separator '--'
PROMPT='%% '
ZSHRC
  socket=$home/tmux.socket
  tmux -S "$socket" -f /dev/null new-session -d -x 160 -y 40 \
    env -i HOME="$home" ZDOTDIR="$home" PATH="$PATH" DISPLAY="$DISPLAY" LC_ALL=C.UTF-8 TERM=xterm zsh -i
  trap 'tmux -S "$socket" kill-server 2>/dev/null || true; rm -rf "$home"; kill "${pids[@]}" 2>/dev/null || true' EXIT
  screen() { tmux -S "$socket" capture-pane -p -J; }
  until_shown() { # until_shown TEXT: waits (bounded) for TEXT on the screen
    for _ in $(seq 200); do screen | grep -qF -- "$1" && return 0; sleep 0.05; done
    return 1
  }
  type_line() { # type_line TEXT: a fresh line, TEXT typed and Tab pressed
    tmux -S "$socket" send-keys C-u C-l
    tmux -S "$socket" send-keys -l "$1"
    tmux -S "$socket" send-keys Tab
  }
  until_shown '% ' || { echo "zsh did not start:"; screen; exit 1; }
  type_line 'vantorel --mo'
  until_shown 'vantorel --move ' || { echo "--mo<TAB>:"; screen; fail=1; }
  type_line 'vantorel --move '
  until_shown 'notes.txt' || true
  shown=$(screen)
  for window in "$inbox"$'.*Inbox: 3 new' "$notes"$'.*notes.txt'; do
    grep -qE -- "$window" <<<"$shown" || { printf 'a window id: no "%s" in:\n%s\n' "$window" "$shown"; fail=1; }
  done
  ;;
esac
exit $fail
