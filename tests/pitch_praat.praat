# Praat's To Pitch (ac), standard settings (floor 75 Hz, ceiling 600 Hz),
# of each file named on the command line: NAME.praat.txt holds one line per
# frame, its time and F0 (0 where unvoiced).
form args
  sentence dir /tmp
  sentence names a
endform
names$ = names$ + " "
while length(names$) > 0
  sp = index(names$, " ")
  name$ = left$(names$, sp - 1)
  names$ = mid$(names$, sp + 1, 10000)
  if length(name$) > 0
    s = Read from file: dir$ + "/" + name$ + ".wav"
    p = To Pitch (ac): 0, 75, 15, "no", 0.03, 0.45, 0.01, 0.35, 0.14, 600
    n = Get number of frames
    out$ = ""
    for i to n
      t = Get time from frame number: i
      f = Get value in frame: i, "Hertz"
      if f = undefined
        f = 0
      endif
      out$ = out$ + fixed$(t, 5) + " " + fixed$(f, 3) + newline$
    endfor
    writeFile: dir$ + "/" + name$ + ".praat.txt", out$
    removeObject: s, p
  endif
endwhile
