#!/usr/bin/env bash
# Checks the built manual page against the tool's sources.
#   check-page.sh lint PAGE               groff renders PAGE without a warning
#   check-page.sh messages PAGE SOURCES   every text the tool can print, as
#                                         read from the sources in SOURCES,
#                                         appears in the rendered PAGE
# The texts are collected from the code, so that a message added or changed
# there fails this check until the page tells it:
# - every string literal in console/*.cpp (the usage text, the report labels,
#   the error lines);
# - every string literal thrown as a VelkamoException in core/, image/ and
#   console/;
# - the decoder refusal reasons that codec/DecoderGuard.cpp and
#   codec/ImageCodec.cpp give (literals returned or assigned to a reason).
# A message that no run of the tool can print is listed in UNREACHABLE below
# with the reason; one listed there that the code no longer holds fails too.
set -euo pipefail

mode=${1:-}
page=${2:-}
[ -f "$page" ] || { echo "usage: check-page.sh lint|messages PAGE [SOURCES]" >&2; exit 2; }

if [ "$mode" = lint ]; then
  warnings=$(groff -man -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "groff warns about $page:"
    echo "$warnings"
    exit 1
  fi
  echo "page: $page renders without warnings"
  exit 0
fi
[ "$mode" = messages ] || { echo "usage: check-page.sh lint|messages PAGE [SOURCES]" >&2; exit 2; }
sources=${3:?the source folder is missing}

# Put's guard against painting before a load: the run sequence only paints
# after Load has succeeded, which throws otherwise.
UNREACHABLE=("Put: Image is not loaded")

# The string literals of C++ source lines on standard input, unescaped, one a
# line: #include lines and // comments are left out.
literals() {
  grep -v '^[[:space:]]*#[[:space:]]*include' |
    sed -E 's#^(([^"/]|"([^"\\]|\\.)*"|/[^/"])*)//.*#\1#' |
    grep -oE '"([^"\\]|\\.)*"' |
    sed -E 's/^"//; s/"$//; s/\\(.)/\1/g' || true
}

# Reads the named files, failing when one is missing (a moved file must not
# silently leave its messages unchecked).
read_sources() {
  local file
  for file in "$@"; do
    [ -f "$file" ] || { echo "missing source file: $file" >&2; return 1; }
    cat "$file"
  done
}

cd "$sources"
printed=$(read_sources console/*.cpp | literals)
thrown=$(read_sources core/*.h core/*.cpp image/*.h image/*.cpp console/*.cpp |
  grep -E 'VelkamoException\(' | literals)
reasons=$(read_sources codec/DecoderGuard.cpp codec/ImageCodec.cpp |
  grep -E '(return|[Rr]eason[[:space:]]*=)[[:space:]]*"' | literals)
for group in printed thrown reasons; do
  if [ -z "${!group}" ]; then
    echo "no $group messages found in $sources: the patterns no longer match the code"
    exit 1
  fi
done

# The page as a reader sees it, one long line with single blanks, so that a
# message broken over two lines of the page still matches.
text=$(groff -man -Tascii -P-cbou -rLL=5000n "$page" | tr -s '[:space:]' ' ')

failed=0
checked=0
while IFS= read -r message; do
  message=$(printf '%s' "$message" | tr -s '[:space:]' ' ' | sed -E 's/^ //; s/ $//')
  [ -n "$message" ] || continue
  skip=0
  for unreachable in "${UNREACHABLE[@]}"; do
    [ "$message" = "$unreachable" ] && skip=1
  done
  [ "$skip" = 1 ] && continue
  checked=$((checked + 1))
  if ! grep -qF -- "$message" <<<"$text"; then
    echo "not in the page: \"$message\""
    failed=$((failed + 1))
  fi
done < <(printf '%s\n%s\n%s\n' "$printed" "$thrown" "$reasons" | sort -u)

for unreachable in "${UNREACHABLE[@]}"; do
  if ! grep -qxF -- "$unreachable" <<<"$thrown"; then
    echo "listed as unreachable but no longer in the code: \"$unreachable\""
    failed=$((failed + 1))
  fi
done

echo "page: $checked messages checked, $failed missing or stale"
[ "$failed" -eq 0 ]
