#!/usr/bin/env bash
# The desktop entry lists only MIME types that load: for each type it names,
# a file of that type written by sox, flac or ffmpeg loads (headless) with
# its frames, through a reader of its container, not as headerless data.  A
# listed type this script cannot make fails.
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

entry="$src/share/tamro.desktop"
types=$(sed -n 's/^MimeType=//p' "$entry" | tr ';' ' ')
check '[ -n "$types" ]' "the desktop entry lists MIME types"
sox -n -r 16000 -c 1 -b 16 tone.wav synth 0.5 sine 440 2>/dev/null
make() {  # make TYPE FILE: writes a file of TYPE from tone.wav
  case "$1" in
    audio/x-wav|audio/wav) cp tone.wav "$2" ;;
    audio/basic) sox tone.wav -t au "$2" ;;
    audio/x-aiff) sox tone.wav -t aiff "$2" ;;
    audio/x-aifc) sox tone.wav -t aifc "$2" ;;
    audio/flac|audio/x-flac) flac -s -f -o "$2" tone.wav ;;
    audio/ogg|audio/x-vorbis+ogg) sox tone.wav -t ogg "$2" ;;
    audio/x-opus+ogg) ffmpeg -nostdin -v error -y -i tone.wav -c:a libopus -f ogg "$2" ;;
    audio/mpeg) ffmpeg -nostdin -v error -y -i tone.wav -f mp3 "$2" ;;
    audio/x-voc) sox tone.wav -t voc "$2" ;;
    *) return 1 ;;
  esac
}
printf 'state\n' > state.txt
for t in $types; do
  f="f_$(echo "$t" | tr '/+' '__')"
  if ! make "$t" "$f"; then
    check false "no file of $t can be made to prove that it loads"
    continue
  fi
  rm -f log.txt
  TAMRO_VIDEO=headless TAMRO_EVENTS=state.txt TAMRO_LOG=log.txt "$tamro" "$f" >/dev/null 2>&1
  line=$(grep '^sig 1 ' log.txt)
  n=$(echo "$line" | sed -n 's/.* nsamp=\([0-9]*\) .*/\1/p')
  fmt=$(echo "$line" | sed -n 's/.* format=\([A-Z0-9]*\) .*/\1/p')
  check '[ "${n:-0}" -ge 7000 ]' "$t loads its frames (nsamp=${n:-none})"
  check '[ -n "$fmt" ] && [ "$fmt" != NOH ]' "$t read by its container's reader (format=${fmt:-none})"
done
exit $fail
