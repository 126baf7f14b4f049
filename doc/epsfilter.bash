# bash completion for epsfilter: the commands, each command's options as the tool's own help
# lists them (so that a new option completes without an edit here), the values of an option
# that takes one of a set, directories for DIR, and file names.

# The options of one command (or of the tool with none), one "NAMES VALUE" line each, from its
# help: "-o,--output-dir DIR", "--to TYPE:{png,pgm}", "--json" (no value).
_epsfilter_options() {
    local tool=$1 command=$2 help
    if [[ -n $command ]]; then
        help=$("$tool" help "$command" 2>/dev/null)
    else
        help=$("$tool" --help 2>/dev/null)
    fi
    sed -n 's/^  \(-[^ ]*\)\( \([^ ]*\)\)\?.*/\1 \3/p' <<<"$help"
}

_epsfilter() {
    local cur prev words cword
    _init_completion || return
    local tool=${words[0]} command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            save | info | load | help)
                command=${words[i]}
                break
                ;;
            --filters) ((i++)) ;;
        esac
    done
    if [[ $command == help ]]; then
        COMPREPLY=($(compgen -W "save info load help" -- "$cur"))
        return
    fi
    local options names value line
    options=$(_epsfilter_options "$tool" "$command")
    # A value for the option before the cursor.
    while read -r names value; do
        [[ -n $value ]] || continue
        [[ ",$names," == *",$prev,"* ]] || continue
        case $value in
            *'{'*'}'*)
                value=${value#*\{}
                value=${value%\}*}
                COMPREPLY=($(compgen -W "${value//,/ }" -- "$cur"))
                ;;
            DIR) _filedir -d ;;
            *) COMPREPLY=() ;;
        esac
        return
    done <<<"$options"
    if [[ $cur == -* ]]; then
        names=$(cut -d' ' -f1 <<<"$options" | tr ',' ' ')
        COMPREPLY=($(compgen -W "$names" -- "$cur"))
    elif [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "save info load help" -- "$cur"))
    else
        _filedir
    fi
}
complete -F _epsfilter epsfilter
