# bash completion for vantorel: the options; after --move a window id (from
# --dump-windows), then a Space id (from --dump).

_vantorel_ids() { # _vantorel_ids PROGRAM OPTION: the ids that option prints
    case $2 in
    --dump-windows) "$1" --dump-windows 2>/dev/null | sed -n 's/^  wid=\([0-9][0-9]*\)  .*/\1/p' ;;
    --dump) "$1" --dump 2>/dev/null | sed -n 's/^  space [0-9][0-9]*  id=\([0-9][0-9]*\)  .*/\1/p' ;;
    esac
}

_vantorel() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local before=
    ((COMP_CWORD >= 2)) && before=${COMP_WORDS[COMP_CWORD - 2]}
    # The program as typed (such as build/bin/vantorel), else the one on the PATH.
    local program=${COMP_WORDS[0]}
    [[ $program == */* && -x $program ]] || program=vantorel
    local words
    if [[ $prev == --move ]]; then
        words=$(_vantorel_ids "$program" --dump-windows)
    elif [[ $before == --move ]]; then
        words=$(_vantorel_ids "$program" --dump)
    else
        words="--dump --dump-windows --json --move --help -h --version"
    fi
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}

complete -F _vantorel vantorel
