// TRANSFORM menu.  Spectra are not part of this version yet; the command
// says so instead of pretending to transform.
#include "analysis/trans.h"

#include "shell/tamro.h"

double ftdbof = 60.0;
double ftdbsc = 32767.0 / 60.0;

void transform() { notyet("TRANSFORM"); }
