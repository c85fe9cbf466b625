#!/usr/bin/env bash
# The shell completions of resources/completions/ against the tool they
# complete:
#   - bash: the script is sourced after bash-completion, and _vocari_dict is
#     called with COMP_WORDS and COMP_CWORD set as bash sets them; COMPREPLY
#     must hold what the tool's --help lists (the commands, each command's
#     options, the choices of the options that take one of a few), the code
#     pages the tool names for an unknown one, and the files a table of cases
#     asks for, in a scratch folder;
#   - zsh: the script parses (zsh -n), and completes in a real zsh through
#     the zpty module: the commands, an option's choices and .pdb files.
#
#   completion_test.sh VOCARI_DICT COMPLETIONS_DIR [VOCARI]
#
# VOCARI, when given, is the viewer, whose small bash completion is tried
# too. Every failure is listed before the test fails.
set -uo pipefail

# Absolute, since the completions run in a scratch folder.
tool=$(realpath "$1")
dir=$(realpath "$2")
viewer=${3:+$(realpath "$3")}
failures=0

fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

# The words of $1 sorted one a line, to compare as sets.
sorted() {
  tr ' ' '\n' <<<"$1" | sed '/^$/d' | LC_ALL=C sort -u
}

same_set() { # what, expected, got
  if [[ $(sorted "$2") != "$(sorted "$3")" ]]; then
    fail "$1: expected {$(sorted "$2" | tr '\n' ' ')} got {$(sorted "$3" | tr '\n' ' ')}"
  fi
}

bash_completion=/usr/share/bash-completion/bash_completion
if [[ ! -r $bash_completion ]]; then
  echo "bash-completion is not installed (scripts/install-packages tests)" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/files/sub"
touch "$scratch/files/a.pdb" "$scratch/files/B.PDB" "$scratch/files/notes.txt"

# ---- what the tool says it takes ----

# The commands: the overview's synopsis lines, "  vocari-dict NAME ...".
help=$("$tool" --help) || fail "vocari-dict --help failed"
commands=$(sed -n 's/^  vocari-dict \([a-z]*\).*/\1/p' <<<"$help" | tr '\n' ' ')
[[ $commands == *info* && $commands == *serve* ]] || fail "no commands found in vocari-dict --help"

# A command's options, one "NAME VALUE" a line (VALUE "-" for a flag), from
# the lines of its --help that begin with two spaces and a dash:
# "  --from N", "  -o, --output OUT", "  --wrap".
options_of() {
  "$tool" "$1" --help | awk '/^  -/ {
    label = substr($0, 3); sub(/  .*/, "", label); n = split(label, word, " "); value = "-"; names = ""
    for (i = 1; i <= n; i++) {
      if (word[i] ~ /^-/) { sub(/,$/, "", word[i]); names = names " " word[i] } else value = word[i]
    }
    m = split(names, name, " "); for (j = 1; j <= m; j++) print name[j], value
  }'
}

# The code pages, from what the tool says of an unknown one.
unknown=$("$tool" info "$scratch/none.pdb" --encoding no-such-page 2>&1 >/dev/null)
code_pages=$(grep -o 'windows-[0-9]*' <<<"$unknown" | tr '\n' ' ')
[[ $code_pages == *windows-1251* ]] || fail "the tool names no code pages for an unknown one: $unknown"

# ---- bash ----

# Runs the completion of the words given (the last is the word being
# completed) in a fresh bash, in the scratch folder; prints COMPREPLY one
# word a line.
complete_bash() { # script function words...
  local script=$1 function=$2
  shift 2
  (cd "$scratch/files" && bash -c '
    source "$1"; source "$2"; function=$3; shift 3
    COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}; COMPREPLY=()
    "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' bash "$bash_completion" "$script" "$function" "$@")
}
complete_tool() { complete_bash "$dir/vocari-dict.bash" _vocari_dict vocari-dict "$@"; }

# The commands, and the options and choices of each, as --help gives them.
same_set "commands after 'vocari-dict '" "$commands" "$(complete_tool '')"
for command in $commands; do
  "$tool" "$command" --help >/dev/null || fail "vocari-dict $command --help failed"
  listed=$(options_of "$command")
  names=$(cut -d' ' -f1 <<<"$listed" | tr '\n' ' ')
  [[ $names == *--encoding* ]] || fail "no options found in vocari-dict $command --help"
  same_set "options after 'vocari-dict $command -'" "$names --help" "$(complete_tool "$command" -)"
  while read -r name value; do
    [[ $value == *'|'* ]] || continue
    same_set "choices after 'vocari-dict $command $name '" "${value//|/ }" "$(complete_tool "$command" "$name" '')"
    if [[ $name == --* ]]; then
      same_set "choices after 'vocari-dict $command $name='" "${value//|/ }" "$(complete_tool "$command" "$name=")"
    fi
  done <<<"$listed"
done

# The code pages: every one the tool names, and each offered one taken by
# it (a file that does not open is what it then says). `auto` is offered
# besides them; it is tried once the tool's --help names it.
offered=$(complete_tool info --encoding '')
same_set "code pages after '--encoding '" "$code_pages auto" "$offered"
for name in $offered $(complete_tool info --encoding cp) $(complete_tool info --encoding 125); do
  if [[ $name == auto ]] && ! "$tool" info --help | grep -qw auto; then
    continue
  fi
  said=$("$tool" info "$scratch/none.pdb" --encoding "$name" 2>&1 >/dev/null)
  [[ $said == *"unknown code page"* ]] && fail "--encoding $name is offered but the tool does not take it: $said"
done

# A table of cases: the words (the last one completed, | between them) and
# what is offered, in any order.
while IFS=';' read -r words expected; do
  IFS='|' read -r -a list <<<"$words"
  [[ $words == *'|' || -z $words ]] && list+=('')
  same_set "vocari-dict ${words//|/ }" "$expected" "$(complete_tool "${list[@]}")"
done <<'EOF'
in;info
s;search serve
--;--help
export|-;--format -o --output --force --jobs --encoding --help
export|d.pdb|--format|;tsv stardict dictd
export|d.pdb|--format|st;stardict
search|--strategy|;exact prefix substring suffix wildcard regex fuzzy word
search|--strategy=fu;fuzzy
build|--from|;tsv dictd stardict
words|d.pdb|--from|;
info|--encoding|windows-125;windows-1250 windows-1251 windows-1252 windows-1253 windows-1254 windows-1255 windows-1256 windows-1257 windows-1258
info|--encoding=windows-1251;windows-1251
info|--encoding|cp125;cp1250 cp1251 cp1252 cp1253 cp1254 cp1255 cp1256 cp1257 cp1258
info|;a.pdb B.PDB sub
info|--json|;a.pdb B.PDB sub
info|--encoding|cp1251|;a.pdb B.PDB sub
info|a.pdb|;
info|--|-;
find|a.pdb|;
lookup|a.pdb|;a.pdb B.PDB sub
search|;
search|house|;a.pdb B.PDB sub
search|--strategy|fuzzy|house|;a.pdb B.PDB sub
serve|--listen|;
serve|;a.pdb B.PDB sub
build|;a.pdb B.PDB notes.txt sub
build|notes.txt|-o|;a.pdb B.PDB sub
export|a.pdb|-o|;a.pdb B.PDB notes.txt sub
export|a.pdb|--output=;a.pdb B.PDB notes.txt sub
EOF

if [[ -n $viewer ]]; then
  complete_viewer() { complete_bash "$dir/vocari.bash" _vocari vocari "$@"; }
  same_set "vocari -" "--help --" "$(complete_viewer -)"
  same_set "vocari ''" "a.pdb B.PDB sub" "$(complete_viewer '')"
  same_set "vocari -- -" "" "$(complete_viewer -- -)"
  QT_QPA_PLATFORM=offscreen "$viewer" --help >/dev/null 2>&1 || fail "vocari --help failed"
fi

# ---- zsh ----

if ! command -v zsh >/dev/null; then
  echo "zsh is not installed (scripts/install-packages tests)" >&2
  exit 1
fi
zsh -n "$dir/_vocari-dict" || fail "_vocari-dict does not parse"

# A real zsh on a pseudo-terminal, with compinit and the script in fpath,
# and compadd wrapped to print the matches it is given between << and >>.
# Each case types its line and a TAB into it once the prompt after READY
# stands, that is once the line editor has the terminal: typed earlier, the
# line could reach the terminal while the shell still had it in its cooked
# mode, and be lost (seen under load). The words sent are quoted so that
# their echo differs from what they print (READ''Y prints READY; the prompt
# is ZPROMPTZ, which the echo of $'\x5a...' is not).
cat >"$scratch/drive.zsh" <<'EOF'
# drive.zsh LINE FPATH_DIR FOLDER DUMP
zmodload zsh/zpty || exit 3
zpty z zsh -f -i
zpty -w z "cd ${(q)3}; PS1=\$'\\x5aPROMPT\\x5a'; fpath=(${(q)2} \$fpath); autoload -Uz compinit; compinit -u -d ${(q)4}"
zpty -w z 'compadd() { local -a m; builtin compadd -O m "$@"; print -rl -- "<<"${^m}">>" >/dev/tty; builtin compadd "$@"; }'
zpty -w z "print -r -- READ''Y"
zpty -r z out "*READY*ZPROMPTZ*" || exit 4
zpty -w -n z "$1"$'\t'
zpty -w z $'\C-u'"print -r -- DO''NE"
zpty -r z out "*DONE*" || exit 5
zpty -d z
print -r -- "$out"
EOF
zsh_matches() { # line
  (
    cd "$scratch" &&
      HOME=$scratch timeout 30 zsh -f drive.zsh "$1" "$dir" "$scratch/files" "$scratch/zcompdump" </dev/null
  ) | tr -d '\r' | grep -o '<<[^>]*>>' | sed 's/^<<//; s/>>$//' | LC_ALL=C sort -u | tr '\n' ' '
}
# Every zsh case expects some match, so a run that shows none is tried once
# more before it counts: a terminal driven from outside may still lose a
# line on a loaded machine, while a completion that is wrong stays wrong.
complete_zsh() { # line
  local matches
  matches=$(zsh_matches "$1")
  [[ -n $matches ]] || matches=$(zsh_matches "$1")
  printf '%s' "$matches"
}

for command in $commands; do
  listed=$(options_of "$command")
  names=$(cut -d' ' -f1 <<<"$listed" | tr '\n' ' ')
  same_set "zsh 'vocari-dict $command -<TAB>'" "$names --help" "$(complete_zsh "vocari-dict $command -")"
  while read -r name value; do
    [[ $value == *'|'* ]] || continue
    same_set "zsh 'vocari-dict $command $name <TAB>'" "${value//|/ }" "$(complete_zsh "vocari-dict $command $name ")"
  done <<<"$listed"
done
while IFS=';' read -r line expected; do
  same_set "zsh '$line<TAB>'" "$expected" "$(complete_zsh "$line")"
done <<EOF
vocari-dict ;info words find article lookup verify export build search serve
vocari-dict export x.pdb --format ;tsv stardict dictd
vocari-dict search --strategy ;exact prefix substring suffix wildcard regex fuzzy word
vocari-dict info --encoding ;$code_pages auto
vocari-dict info ;a.pdb B.PDB sub
vocari-dict build ;a.pdb B.PDB notes.txt sub
vocari-dict build notes.txt -o ;a.pdb B.PDB sub
EOF

if ((failures > 0)); then
  echo "$failures completion check(s) failed" >&2
  exit 1
fi
echo "The completions offer what the tool takes"
