#!/usr/bin/env bash
# The manual pages the build made (build/man/) against the programs they
# describe:
#   - each page renders with groff without a warning, and its .gz for the
#     install holds the same page;
#   - vocari-dict(1)'s SYNOPSIS quotes each command's synopsis as
#     `vocari-dict --help` prints it, in its order, and nothing else;
#   - its COMMANDS section has a subsection for each command, which names
#     each option the command's --help lists (--encoding has ENCODINGS);
#   - vocari(1)'s SYNOPSIS begins with the usage `vocari --help` prints.
#
#   man_page_test.sh VOCARI_DICT MAN_DIR [VOCARI]
#
# VOCARI, when given, is the viewer, whose page is then checked too. Every
# failure is listed before the test fails.
set -uo pipefail

tool=$1
man_dir=$2
viewer=${3-}
failures=0

fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

if ! command -v groff >/dev/null; then
  echo "groff is not installed (scripts/install-packages tests)" >&2
  exit 1
fi

# The page as plain text on lines long enough that no paragraph wraps (a
# synopsis stays on one line): no bold, underline or hyphenation marks.
render() {
  groff -k -man -Tutf8 -rLL=2000n -rHY=0 -P-cbou "$1" 2>/dev/null
}

# The lines of section $2 (an unindented heading) in the rendered page $1,
# their indent removed, empty lines dropped.
section() {
  awk -v name="$2" '/^[^ ]/ { inside = ($0 == name); next } inside && NF { sub(/^ +/, ""); print }' <<<"$1"
}

# Runs of spaces as one, none at either end.
squeeze() {
  sed 's/  */ /g; s/^ //; s/ $//'
}

pages=(vocari-dict)
[[ -n $viewer ]] && pages+=(vocari)
for page in "${pages[@]}"; do
  roff=$man_dir/$page.1
  if [[ ! -f $roff || ! -f $roff.gz ]]; then
    fail "$roff or $roff.gz is missing (the build makes them)"
    continue
  fi
  warnings=$(groff -k -man -Tutf8 -ww -z "$roff" 2>&1)
  status=$?
  if ((status != 0)) || [[ -n $warnings ]]; then
    fail "$page.1 does not render cleanly (status $status): $warnings"
  fi
  gzip -dc "$roff.gz" | cmp -s - "$roff" || fail "$roff.gz does not hold $roff"
  [[ $(render "$roff" | head -n 1) == "$page(1)"* ]] || fail "$page.1 does not begin with its title $page(1)"
done

# ---- vocari-dict(1) ----

# The overview's synopses: "  vocari-dict NAME ..." and the lines indented
# deeper than the six spaces of the summary after it.
overview=$("$tool" --help) || fail "vocari-dict --help failed"
printed=$(awk '/^  vocari-dict / { if (line != "") print line; line = $0; next }
               /^       / && line != "" { line = line " " $0; next }
               { if (line != "") print line; line = "" }
               END { if (line != "") print line }' <<<"$overview" | squeeze)
[[ -n $printed ]] || fail "no synopses found in vocari-dict --help"

text=$(render "$man_dir/vocari-dict.1")
quoted=$(section "$text" SYNOPSIS | squeeze)
if [[ $quoted != "$printed" ]]; then
  fail "vocari-dict.1's SYNOPSIS differs from vocari-dict --help:
$(diff <(echo "$printed") <(echo "$quoted"))"
fi

# Each command's subsection: from its heading ("   info", three spaces) to
# the next; the options are the lines of seven spaces and a dash.
commands=$(sed -n 's/^vocari-dict \([a-z]*\).*/\1/p' <<<"$printed")
for command in $commands; do
  documented=$(awk -v name="$command" '
      /^[^ ]/ { inside = 0; next }
      /^   [^ ]/ { inside = ($0 == "   " name); next }
      inside && /^       -/ { line = substr($0, 8); gsub(/,/, "", line); n = split(line, word, " ")
                              for (i = 1; i <= n; i++) if (word[i] ~ /^-/) print word[i] }' <<<"$text" | sort -u)
  listed=$("$tool" "$command" --help | awk '/^  -/ { label = substr($0, 3); sub(/  .*/, "", label)
                                                    gsub(/,/, "", label); n = split(label, word, " ")
                                                    for (i = 1; i <= n; i++) if (word[i] ~ /^-/) print word[i] }' |
    grep -vx -- --encoding | sort -u)
  if ! grep -qx "   $command" <<<"$text"; then
    fail "vocari-dict.1 has no subsection for $command"
  elif [[ $documented != "$listed" ]]; then
    fail "vocari-dict.1's $command documents {$(tr '\n' ' ' <<<"$documented")}, its --help lists {$(tr '\n' ' ' <<<"$listed")}"
  fi
done

# ---- vocari(1) ----

if [[ -n $viewer ]]; then
  usage=$(QT_QPA_PLATFORM=offscreen "$viewer" --help 2>&1 | grep -m 1 "^usage:")
  first=$(section "$(render "$man_dir/vocari.1")" SYNOPSIS | head -n 1 | squeeze)
  [[ "usage: $first" == "$usage" ]] || fail "vocari.1's SYNOPSIS begins '$first', vocari --help says '$usage'"
fi

if ((failures > 0)); then
  echo "$failures manual page check(s) failed" >&2
  exit 1
fi
echo "The manual pages render and quote the programs' usage"
