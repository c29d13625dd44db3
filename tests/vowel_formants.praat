# Praat's formants (To Formant (burg), standard settings) at the centre of
# each file of the vowel corpus: one line per file, name then F1 B1 F2 B2
# F3 B3 (--undefined-- where Praat has none).
form args
  sentence dir /tmp
endform
list = Read Strings from raw text file: dir$ + "/truth.txt"
n = Get number of strings
out$ = ""
for i to n
  selectObject: list
  line$ = Get string: i
  name$ = left$(line$, index(line$, " ") - 1)
  s = Read from file: dir$ + "/" + name$ + ".wav"
  d = Get total duration
  f = To Formant (burg): 0, 5, 5500, 0.025, 50
  out$ = out$ + name$
  for k to 3
    v = Get value at time: k, d / 2, "hertz", "linear"
    b = Get bandwidth at time: k, d / 2, "hertz", "linear"
    out$ = out$ + " " + fixed$(v, 2) + " " + fixed$(b, 2)
  endfor
  out$ = out$ + newline$
  removeObject: s, f
endfor
writeFile: dir$ + "/praat.txt", out$
