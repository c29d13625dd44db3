// TRANSFORM menu.  Spectra are not part of this version yet; the command
// says so instead of pretending to transform.
#include "analysis/trans.h"

#include "shell/tamro.h"

void transform() { notyet("TRANSFORM"); }
