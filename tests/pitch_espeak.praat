# Speech with a known F0: espeak-ng's sentence (DIR/espeak_src.wav) is given
# a new pitch contour by overlap-add resynthesis (110 Hz rising to 190 Hz
# and falling to 95 Hz).  Writes DIR/espeak.wav and DIR/espeak_truth.txt,
# per millisecond the time and the F0 of the contour where the speech is
# voiced (0 elsewhere), voicing taken from the resynthesis pulses.
form args
  sentence dir /tmp
endform
s = Read from file: dir$ + "/espeak_src.wav"
d = Get total duration
m = To Manipulation: 0.01, 75, 600
pt = Create PitchTier: "new", 0, d
Add point: 0, 110
Add point: d * 0.45, 190
Add point: d, 95
selectObject: m, pt
Replace pitch tier
selectObject: m
pp = Extract pulses
selectObject: m
r = Get resynthesis (overlap-add)
Save as WAV file: dir$ + "/espeak.wav"
selectObject: pp
tg = To TextGrid (vuv): 0.02, 0.01
ni = Get number of intervals: 1
out$ = ""
t = 0
for i to ni
  selectObject: tg
  a = Get start time of interval: 1, i
  b = Get end time of interval: 1, i
  lab$ = Get label of interval: 1, i
  while t < b
    f = 0
    if lab$ = "V"
      selectObject: pt
      f = Get value at time: t
    endif
    out$ = out$ + fixed$(t, 4) + " " + fixed$(f, 3) + newline$
    t = t + 0.001
  endwhile
endfor
writeFile: dir$ + "/espeak_truth.txt", out$
