#!/usr/bin/env bash
# Copies the source tree, as a fresh clone with the working tree's changes
# would have it, into a new folder:
#   packaging/copy-source.sh DEST
# The files of the working tree that git does not ignore, changes not yet
# committed included; without git, all but the build folders. The builds of
# the Debian packages and of the wheel run on such a copy, so that what they
# write (beside the tree and into it) stays out of the repository.
set -euo pipefail
dest=$(realpath -m "${1:?usage: packaging/copy-source.sh DEST}")
cd "$(dirname "$0")/.."
mkdir -p "$dest"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' path; do [ -e "$path" ] || [ -L "$path" ] && printf '%s\0' "$path"; done |
    tar --null --no-recursion -T - -cf - | tar -C "$dest" -xf -
else
  tar --exclude='./build*' --exclude=./.git -cf - . | tar -C "$dest" -xf -
fi
