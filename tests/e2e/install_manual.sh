#!/usr/bin/env bash
# The installed tree: `cmake --install` of the build the editor came from puts
# the editor and tamro-measure, their manual pages, the desktop entry, the icon and the examples in
# place; the manual page renders without a warning; the installed editor loads
# every installed example (headless) with the frame counts they hold.
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

build=$(dirname "$tamro")
cmake --install "$build" --prefix "$work/inst" >install.txt 2>&1
rc=$?
check '[ $rc -eq 0 ]' "cmake --install status $rc: $(tail -3 install.txt)"
for f in bin/tamro bin/tamro-measure share/man/man1/tamro.1 share/man/man1/tamro-measure.1 share/applications/tamro.desktop \
         share/icons/hicolor/scalable/apps/tamro.svg share/tamro/examples/README.md \
         share/tamro/examples/sentence.wav share/tamro/examples/stereo.wav \
         share/tamro/examples/sentence.ils share/tamro/examples/digits.ils \
         share/tamro/examples/sentence.mat share/tamro/examples/vowel.wav \
         share/tamro/examples/vowels.wav; do
  check "[ -s inst/$f ]" "installed $f"
done

# groff -ww warns about every questionable construct; -z writes no output.
groff -ww -z -man inst/share/man/man1/tamro.1 inst/share/man/man1/tamro-measure.1 2>groff.txt
check '[ ! -s groff.txt ]' "groff warnings: $(head -3 groff.txt)"
MANWIDTH=80 man -l inst/share/man/man1/tamro.1 >man.txt 2>manerr.txt
check 'grep -q "TAMRO_EVENTS" man.txt && grep -q "Ctrl-C" man.txt' "manual page renders its environment and keys"
check '[ ! -s manerr.txt ]' "man -l said: $(head -3 manerr.txt)"
MANWIDTH=80 man -l inst/share/man/man1/tamro-measure.1 >mman.txt 2>&1
check 'grep -q "EXIT STATUS" mman.txt && grep -q -- "--points" mman.txt' "tamro-measure manual page renders"
inst/bin/tamro-measure --help >mhelp.txt 2>&1
check 'grep -q "^Usage: tamro-measure" mhelp.txt' "installed tamro-measure --help"
check 'grep -qx "Exec=tamro %F" inst/share/applications/tamro.desktop' "desktop entry runs tamro"

# Every example loads; the token file asks for its token and takes ALL.
ex=inst/share/tamro/examples
printf 'text all\nEnter\nstate\n' > script.txt
TAMRO_VIDEO=headless TAMRO_EVENTS=script.txt TAMRO_LOG=log.txt inst/bin/tamro \
  $ex/sentence.wav $ex/stereo.wav $ex/sentence.ils $ex/sentence.mat $ex/digits.ils >out.txt 2>err.txt
rc=$?
check '[ $rc -eq 0 ]' "installed editor status $rc"
for row in 'sig 1 name="sentence.wav" nsamp=38813 nchan=1' 'sig 2 name="stereo.wav" nsamp=38813 nchan=2' \
           'sig 3 name="sentence.ils" nsamp=38813 nchan=1' 'sig 4 name="sentence.mat" nsamp=38813 nchan=1' \
           'sig 5 name="5 tokens" nsamp=76955 nchan=1'; do
  check "grep -qF '$row ' log.txt" "loaded: $row"
done
exit $fail
