#!/usr/bin/env bash
# Checks that every class the glossary of docs/architecture.md (or of the page given) names is
# still declared as a class or struct in a header of the tree, so the page cannot go stale
# unseen. The names are the backticked words of the first column of the glossary's table whose
# header begins "| class |". Exits 1 naming each class that is gone, 2 when the page or its
# table is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
page=${1:-docs/architecture.md}
if [[ ! -f $page ]]; then
  echo "check-architecture.sh: no $page" >&2
  exit 2
fi

# The first cell of every row of the class table, then each `name` in it; a qualified
# name (ns::Name) is looked up by its last part.
mapfile -t named < <(awk '
  /^\| *class *\|/ { inside = 1; next }
  inside && !/^\|/ { inside = 0 }
  inside && /^\| *-/ { next }
  inside {
    split($0, cells, "|")
    cell = cells[2]
    while (match(cell, /`[^`]+`/)) {
      print substr(cell, RSTART + 1, RLENGTH - 2)
      cell = substr(cell, RSTART + RLENGTH)
    }
  }' "$page" | sed 's/.*:://' | sort -u)
if ((${#named[@]} == 0)); then
  echo "check-architecture.sh: $page has no glossary table headed \"| class |\" naming classes" >&2
  exit 2
fi

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' -t headers < <(git ls-files -z -- '*.h')
else
  mapfile -d '' -t headers < <(find . -name '*.h' -not -path './build*' -print0)
fi

# Every class or struct defined in a header: "class Name", maybe "final", then a base list,
# a body or the end of the line; a declaration ahead ("class Name;") and an enum class do not
# count.
declared=$(printf '%s\0' "${headers[@]}" |
  xargs -0 -r grep -hE '(^|[^[:alnum:]_])(class|struct)[[:space:]]+[A-Za-z_][A-Za-z0-9_]*([[:space:]]+final)?[[:space:]]*($|[:{])' |
  grep -vE 'enum[[:space:]]+(class|struct)' |
  grep -oE '(^|[^[:alnum:]_])(class|struct)[[:space:]]+[A-Za-z_][A-Za-z0-9_]*([[:space:]]+final)?[[:space:]]*($|[:{])' |
  sed -E 's/^[^[:alnum:]_]?(class|struct)[[:space:]]+([A-Za-z0-9_]+).*/\2/' | sort -u)

missing=()
for name in "${named[@]}"; do
  if ! grep -qxF -- "$name" <<<"$declared"; then
    missing+=("$name")
  fi
done
if ((${#missing[@]} > 0)); then
  echo "check-architecture.sh: $page names classes that no header declares:" >&2
  printf '  %s\n' "${missing[@]}" >&2
  exit 1
fi
echo "check-architecture.sh: all ${#named[@]} classes of the glossary are declared"
