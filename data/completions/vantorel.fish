# fish completion for vantorel: the options; after --move a window id (from
# --dump-windows, its owner and title as the description), then a Space id
# (from --dump).

function __vantorel_after_move --argument-names n
    # True when the word being completed is the n-th after --move.
    set -l words (commandline -opc)
    set -l at (math (count $words) - $n + 1)
    test $at -ge 1; and test "$words[$at]" = --move
end

function __vantorel_windows
    command -q vantorel; or return
    vantorel --dump-windows 2>/dev/null | string replace -rf '^  wid=(\d+)  (.*)$' '$1\t$2'
end

function __vantorel_spaces
    command -q vantorel; or return
    set -l display 0
    for line in (vantorel --dump 2>/dev/null)
        if set -l m (string match -r '^display (\d+)' -- $line)
            set display $m[2]
        else if set -l m (string match -r '^  space (\d+)  id=(\d+)' -- $line)
            printf '%s\tspace %s of display %s\n' $m[3] $m[2] $display
        end
    end
end

complete -c vantorel -f
complete -c vantorel -n 'not __vantorel_after_move 1; and not __vantorel_after_move 2' -l dump -d 'Print the displays and their Spaces'
complete -c vantorel -n 'not __vantorel_after_move 1; and not __vantorel_after_move 2' -l dump-windows -d 'Print the windows on each Space'
complete -c vantorel -n 'not __vantorel_after_move 1; and not __vantorel_after_move 2' -l json -d 'Print the dump as JSON'
complete -c vantorel -n 'not __vantorel_after_move 1; and not __vantorel_after_move 2' -l move -d 'Move a window to a Space'
complete -c vantorel -n 'not __vantorel_after_move 1; and not __vantorel_after_move 2' -s h -l help -d 'Print the options'
complete -c vantorel -n 'not __vantorel_after_move 1; and not __vantorel_after_move 2' -l version -d 'Print the version'
complete -c vantorel -n '__vantorel_after_move 1' -a '(__vantorel_windows)'
complete -c vantorel -n '__vantorel_after_move 2' -a '(__vantorel_spaces)'
