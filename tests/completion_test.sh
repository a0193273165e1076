#!/usr/bin/env bash
# The bash completion of completions/varnel.bash, loaded as bash-completion loads it, for the
# programs of this build: each command is bound to it, and a few command lines complete to the
# expected words: every option of each command (as its --help names them), song numbers and
# channels after the options that take them, and the files that fit each name.
set -euo pipefail
build=${TOBRIN_BIN_DIR:?}
src=${TOBRIN_SOURCE_DIR:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
main=/usr/share/bash-completion/bash_completion
[ -f "$src/completions/varnel.bash" ] || { echo "completion test: no completions/varnel.bash"; exit 1; }
if [ ! -f "$main" ]; then
    echo "completion test: $main is missing: install bash-completion (scripts/install-deps)"
    exit 1
fi

# A folder of names of every kind the commands take, and one they do not.
mkdir "$work/files" "$work/files/sub"
touch "$work/files/"{a.sng,B.SNG,c.mid,d.midi,e.svg,f.txt}

# Each line: the command line up to the cursor, then "|" and the completions, sorted, as readline
# puts them in place of the text after the last word break (after "=" in "--map 3=1").
cases=$(
    cat <<'EOF'
varnel -|--all --help --version -song
varnel -song |0 1 2 3 4 5 6 7 8 9
varnel -song 3 -|-song
varnel -s3 -|
varnel |B.SNG a.sng sub
varnel -song 3 a.sng |c.mid d.midi sub
varnel a.sng c.mid |
varnel --all -|--help --jobs --max-size --verbose -h -j -v
varnel --all --jobs |
varnel --all -j 2 a.sng |B.SNG a.sng sub
sngdump -|--help --json --version -V -h -j
sngdump |B.SNG a.sng sub
mididump -|--help --raw --version -V -h -r
mididump -r |c.mid d.midi sub
midicopy -|--drop --help --map --version -V -h
midicopy --drop |1 10 11 12 13 14 15 16 2 3 4 5 6 7 8 9
midicopy --drop=1|1 10 11 12 13 14 15 16
midicopy --map |10= 11= 12= 13= 14= 15= 16= 1= 2= 3= 4= 5= 6= 7= 8= 9=
midicopy --map 3=1|1 10 11 12 13 14 15 16
midicopy --drop 2 c.mid |c.mid d.midi sub
midicopy c.mid d.midi |
midicopy -- c.mid -|
midimerge -|--drop --help --map --version -V -h
midimerge --map=4=2 c.mid |c.mid d.midi sub
midiroll -|--bars --help --max-notes --track --version --width -V -b -h -t -w
midiroll --wid|--width
midiroll --wi 800 c.mid |e.svg sub
midiroll -t 2 - |e.svg sub
EOF
)

# Runs in a bash with bash-completion and ours loaded, the build's programs first on PATH, in
# the folder of files; prints "LINE|COMPLETIONS" for each line on standard input. The line is
# cut into words as readline cuts it for completion (at blanks, and around each character of
# COMP_WORDBREAKS such as "=").
cat >"$work/complete.bash" <<'EOF'
source "$1"
source "$2"
complete -p varnel sngdump mididump midicopy midimerge midiroll
while IFS= read -r line; do
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMP_WORDS=()
    word=""
    for ((i = 0; i < ${#line}; i++)); do
        c=${line:i:1}
        if [[ $c == " " ]]; then
            [[ -z $word ]] || COMP_WORDS+=("$word")
            word=""
        elif [[ $COMP_WORDBREAKS == *"$c"* ]]; then
            [[ -z $word ]] || COMP_WORDS+=("$word")
            COMP_WORDS+=("$c")
            word=""
        else
            word+=$c
        fi
    done
    COMP_WORDS+=("$word")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    function=$(complete -p "${COMP_WORDS[0]}" | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s|%s\n' "$line" "$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' ')"
done
EOF
got=$(cd "$work/files" && PATH="$build:$PATH" bash "$work/complete.bash" "$main" \
    "$src/completions/varnel.bash" < <(cut -d "|" -f 1 <<<"$cases") 2>"$work/err") ||
    { echo "completion test: the completion failed: $(cat "$work/err")"; exit 1; }
[ ! -s "$work/err" ] || { echo "completion test: errors: $(cat "$work/err")"; exit 1; }

bound=$(head -n 6 <<<"$got")
expected="complete -F _varnel varnel
complete -F _varnel_tool sngdump
complete -F _varnel_tool mididump
complete -F _varnel_tool midicopy
complete -F _varnel_tool midimerge
complete -F _varnel_tool midiroll"
[ "$bound" = "$expected" ] || { echo "completion test: complete -p gives: $bound"; exit 1; }
if ! diff <(echo "$cases") <(tail -n +7 <<<"$got") >"$work/diff"; then
    echo "completion test: the completions differ (< expected, > got):"
    cat "$work/diff"
    exit 1
fi
echo "completion: $(wc -l <<<"$cases") command lines complete as expected"
