# Bash completion for varnel and the tools beside it (sngdump, mididump, midicopy, midimerge,
# midiroll), installed under each command's name in bash-completion's folder, which loads it
# when one of them is first completed.
#
# The options come from the command's own --help, read at each completion, so that they are
# always those of the program that runs. What a help text does not tell in a form to read is
# kept here: the kind of file each name is, and the values of a song number and a channel.

# The options of the help text on standard input, one a line: the name, the value it takes
# ("-" for none) and "first" when it counts only as the first argument. They are those of the
# usage line's brackets ("[-song #]", "[--map FROM=TO]...") and of the option lines
# ("  -j, --jobs N   convert ...", "  --max-size MIB the most ..."), where a value is the word
# in capitals after the names; a line that says "as the first argument" marks each long option
# it names (varnel's "--help", "--all").
_varnel_help_options()
{
    awk '
        function emit(name, value, first) {
            sub(/,$/, "", name)
            if (!(name in seen)) order[++count] = name
            seen[name] = 1
            if (value != "-" || !(name in values)) values[name] = value
            if (first) firsts[name] = 1
        }
        /^usage: / {
            line = $0
            while (match(line, /\[-[^]]*\]/)) {
                n = split(substr(line, RSTART + 1, RLENGTH - 2), word, " ")
                emit(word[1], n > 1 ? word[2] : "-", 0)
                line = substr(line, RSTART + RLENGTH)
            }
        }
        /^ +-/ {
            n = split($0, word, " ")
            value = "-"
            for (i = 1; i <= n && word[i] ~ /^-/; i++) names[i] = word[i]
            if (i <= n && word[i] ~ /^[A-Z#][A-Z0-9#=-]*$/) value = word[i]
            for (j = 1; j < i; j++) emit(names[j], value, 0)
        }
        /as the first argument/ {
            n = split($0, word, /[ ,():]+/)
            for (i = 1; i <= n; i++) if (word[i] ~ /^--[a-z]/) emit(word[i], "-", 1)
        }
        END {
            for (i = 1; i <= count; i++)
                print order[i], values[order[i]], (order[i] in firsts) ? "first" : "-"
        }
    '
}

# The value that option $1 takes ("-" for none) in the options $2 of _varnel_help_options; a
# long option may be shortened while it stays unambiguous, as getopt_long reads it.
_varnel_option_value()
{
    local option=$1 name value first found="" matches=0
    while read -r name value first; do
        if [[ $name == "$option" ]]; then
            echo "$value"
            return
        fi
        if [[ $option == --?* && $name == "$option"* ]]; then
            found=$value
            matches=$((matches + 1))
        fi
    done <<<"$2"
    if ((matches == 1)); then echo "$found"; else echo -; fi
}

# Completes the value of an option that takes one: a song number, a channel, or channel FROM=TO.
_varnel_complete_value()
{
    case $1 in
    '#') COMPREPLY=($(compgen -W "$(seq 0 9)" -- "$cur")) ;;
    CH) COMPREPLY=($(compgen -W "$(seq 1 16)" -- "$cur")) ;;
    FROM=TO)
        if [[ $cur == *=* ]]; then
            # Readline puts the word after the last word break: after the "=" when that is one.
            local prefix=${cur%%=*}=
            [[ $COMP_WORDBREAKS != *=* ]] || prefix=""
            COMPREPLY=($(compgen -P "$prefix" -W "$(seq 1 16)" -- "${cur#*=}"))
        else
            COMPREPLY=($(compgen -S = -W "$(seq 1 16)" -- "$cur"))
            compopt -o nospace 2>/dev/null # the channel TO follows the "="
        fi
        ;;
    esac
}

# Completes a name: $1 is how many names come before it on the line, the rest the file kind of
# each name in turn ("sng", "mid", "svg"), the last of them repeating when it ends with "...".
_varnel_complete_name()
{
    local position=$1
    shift
    local kinds=("$@") kind
    if ((position < ${#kinds[@]})); then
        kind=${kinds[position]}
    elif [[ ${kinds[-1]} == *... ]]; then
        kind=${kinds[-1]}
    else
        return
    fi
    case ${kind%...} in
    sng) _filedir sng ;;
    mid) _filedir '@(mid|midi)' ;;
    svg) _filedir svg ;;
    esac
}

# Completes a command whose options getopt_long reads anywhere on the line, until "--": the
# options of its help $1, then names of the file kinds $3... (see _varnel_complete_name).
# words[$2] is the first word after the command's own (after varnel's "--all").
_varnel_complete_getopt()
{
    local options=$1 first=$2
    shift 2
    local word value i names=0 endofoptions=""
    if [[ $split == true ]]; then # --option=value
        _varnel_complete_value "$(_varnel_option_value "$prev" "$options")"
        return
    fi
    for ((i = first; i < cword; i++)); do
        word=${words[i]}
        if [[ -n $endofoptions || $word == - || $word != -* ]]; then
            names=$((names + 1))
        elif [[ $word == -- ]]; then
            endofoptions=1
        elif [[ $word != *=* ]]; then
            value=$(_varnel_option_value "$word" "$options")
            if [[ $value != - ]]; then
                if ((i + 1 == cword)); then
                    _varnel_complete_value "$value"
                    return
                fi
                i=$((i + 1))
            fi
        fi
    done
    if [[ -z $endofoptions && $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(awk '$3 != "first" { print $1 }' <<<"$options")" -- "$cur"))
        return
    fi
    _varnel_complete_name "$names" "$@"
}

_varnel()
{
    local cur prev words cword split
    _init_completion -s || return
    local command=${words[0]} options i names=0
    if [[ ${words[1]-} == --all ]] && ((cword > 1)); then
        options=$("$command" --all --help 2>/dev/null | _varnel_help_options)
        _varnel_complete_getopt "$options" 2 sng...
        return
    fi
    # The single song: the help up to the --all form's part. Before the two names, any word
    # starting with -s is the song option and takes the next word as its number.
    options=$("$command" --help 2>/dev/null | sed '/^With --all as the first argument/q' |
        _varnel_help_options)
    for ((i = 1; i < cword; i++)); do
        if ((names > 0)) || [[ ${words[i]} != -* ]]; then
            names=$((names + 1))
        elif [[ ${words[i]} == -s* ]]; then
            if ((i + 1 == cword)); then
                _varnel_complete_value "$(_varnel_option_value -song "$options")"
                return
            fi
            i=$((i + 1))
        fi
    done
    if ((names == 0)) && [[ $cur == -* ]]; then
        local only='$3 != "first"'
        ((cword > 1)) || only=1
        COMPREPLY=($(compgen -W "$(awk "$only { print \$1 }" <<<"$options")" -- "$cur"))
        return
    fi
    _varnel_complete_name "$names" sng mid
}

# The tools, by the kinds of their names.
_varnel_tool()
{
    local cur prev words cword split
    _init_completion -s || return
    local options
    options=$("${words[0]}" --help 2>/dev/null | _varnel_help_options)
    case ${words[0]##*/} in
    sngdump) _varnel_complete_getopt "$options" 1 sng ;;
    mididump) _varnel_complete_getopt "$options" 1 mid ;;
    midiroll) _varnel_complete_getopt "$options" 1 mid svg ;;
    *) _varnel_complete_getopt "$options" 1 mid mid ;;
    esac
}

complete -F _varnel varnel
complete -F _varnel_tool sngdump mididump midicopy midimerge midiroll
