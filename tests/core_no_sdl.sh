#!/usr/bin/env bash
# Each program given was linked to tamro_core without the screen side: it
# must need no SDL library (ldd) and carry no way to open one (the SDL
# loader names the library it opens).  Fails when a tool is missing.
set -uo pipefail
[ $# -gt 0 ] || { echo "core_no_sdl: no program given"; exit 1; }
command -v ldd >/dev/null || { echo "core_no_sdl: ldd is missing"; exit 1; }
command -v grep >/dev/null || { echo "core_no_sdl: grep is missing"; exit 1; }
status=0
for p in "$@"; do
  if [ ! -x "$p" ]; then
    echo "core_no_sdl: $p is not a program"; status=1; continue
  fi
  if ! libs=$(ldd "$p" 2>&1); then
    echo "core_no_sdl: ldd $p failed: $libs"; status=1; continue
  fi
  if grep -qi 'sdl' <<<"$libs"; then
    echo "core_no_sdl: $p links SDL:"; grep -i sdl <<<"$libs"; status=1; continue
  fi
  if grep -qa 'libSDL2' "$p"; then
    echo "core_no_sdl: $p holds the SDL loader (names libSDL2)"; status=1; continue
  fi
  echo "core_no_sdl: $p: no SDL ($(wc -l <<<"$libs") libraries)"
done
exit $status
