// CALCULATE menu.  The measurements are not part of this version yet; the
// command says so instead of pretending to measure.
#include "analysis/calc.h"

#include "shell/tamro.h"

void calcquery() { notyet("CALCULATE"); }
