#!/usr/bin/env bash
# tamro-measure over a corpus: 1000 sounds of 3 s at 16 kHz, each with a
# TextGrid of 20 labelled intervals.  Times, in one run on this machine:
#   sox FILE -n stat over every file, one after another (the reference);
#   tamro-measure -j 1 and -j 4 over the corpus, and -j 1 over its first half.
# Prints each time and the ratios: the whole run against sox (target at most
# 2), -j 1 against -j 4 (target at least 3), and 1000 files against 500
# (linear: about 2).  The runs alternate, REPS times each (default 3), and
# the medians are printed.  Pin it to free cores, e.g.
#   taskset -c 8-11 bash bench/measure_corpus.sh [BUILD_DIR]   (default build)
# Not part of the test run.
set -euo pipefail
build=$(realpath "${1:-build}")
measure=$build/tamro-measure
[ -x "$measure" ] || { echo "no $measure: build first" >&2; exit 1; }
command -v sox >/dev/null || { echo "sox is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
/usr/bin/python3 - <<'PY'
import numpy as np, wave
rate, dur, n = 16000, 3.0, 1000
rng = np.random.default_rng(1)
t = np.arange(int(rate * dur)) / rate
for i in range(n):
    f0 = 90 + (i % 60) * 2
    x = np.sign(np.sin(2 * np.pi * f0 * t)) * 0.3 + rng.normal(0, 0.02, t.size)
    x = np.convolve(x, np.hanning(9) / 4.5, mode="same")
    with wave.open(f"s{i:04d}.wav", "wb") as w:
        w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate)
        w.writeframes((np.clip(x, -1, 1) * 20000).astype("<i2").tobytes())
    b = np.linspace(0, dur, 21)
    s = ['File type = "ooTextFile"', 'Object class = "TextGrid"', "0", str(dur), "<exists>", "1",
         '"IntervalTier"', '"v"', "0", str(dur), "20"]
    for k in range(20):
        s += [repr(b[k]), repr(b[k + 1]), f'"i{k}"']
    open(f"s{i:04d}.TextGrid", "w").write("\n".join(s) + "\n")
PY
load=$(cut -d" " -f1-3 /proc/loadavg)
ls s*.wav > all.txt
head -n 500 all.txt > half.txt
secs() { local a b; a=$(date +%s.%N); "$@" > /dev/null 2>&1; b=$(date +%s.%N); echo "$b - $a" | bc -l; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
reps=${REPS:-3}
S=() J1=() J4=() JD=() H1=()
for _ in $(seq "$reps"); do
  S+=("$(secs bash -c 'while read -r f; do sox "$f" -n stat 2>/dev/null; done < all.txt')")
  J1+=("$(secs bash -c "xargs '$measure' -j 1 < all.txt")")
  J4+=("$(secs bash -c "xargs '$measure' -j 4 < all.txt")")
  JD+=("$(secs bash -c "xargs '$measure' < all.txt")")
  H1+=("$(secs bash -c "xargs '$measure' -j 1 < half.txt")")
done
sox_t=$(median "${S[@]}") j1=$(median "${J1[@]}") j4=$(median "${J4[@]}") jd=$(median "${JD[@]}") h1=$(median "${H1[@]}")
# Peak memory of one run of each (kB), against one file's samples (96 kB).
rss() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
m1=$(rss xargs "$measure" -j 1 < all.txt) m4=$(rss xargs "$measure" -j 4 < all.txt)
rows=$(xargs "$measure" -j 4 < all.txt | wc -l)
printf "files 1000, rows %d (with the header); load average before: %s; medians of %d\n" "$rows" "$load" "$reps"
printf 'sox -n stat, one by one   %8.3f s\n' "$sox_t"
printf 'tamro-measure -j 1        %8.3f s   ratio to sox %.2f\n' "$j1" "$(echo "$j1 / $sox_t" | bc -l)"
printf 'tamro-measure -j 4        %8.3f s   ratio to sox %.2f\n' "$j4" "$(echo "$j4 / $sox_t" | bc -l)"
printf 'tamro-measure (default j) %8.3f s   ratio to sox %.2f\n' "$jd" "$(echo "$jd / $sox_t" | bc -l)"
printf 'speed-up -j 4 over -j 1   %8.2f\n' "$(echo "$j1 / $j4" | bc -l)"
printf '1000 files / 500 files    %8.2f (-j 1)\n' "$(echo "$j1 / $h1" | bc -l)"
printf 'peak memory -j 1, -j 4    %8s kB, %s kB\n' "$m1" "$m4"
