#!/usr/bin/env bash
# Formats every tracked C++ file with the repository's .clang-format; run it before committing.
# With --check nothing changes and the script fails on the first file that does not match.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
  echo "format.sh: clang-format is missing (scripts/setup.sh installs it)" >&2
  exit 2
fi
args=(-i)
if [[ "${1:-}" == "--check" ]]; then
  args=(--dry-run --Werror)
elif [[ $# -gt 0 ]]; then
  echo "usage: scripts/format.sh [--check]" >&2
  exit 2
fi
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r clang-format "${args[@]}"
