// SET menu.  The settings dialogs are not part of this version yet; the
// defaults can be set with the options -r (rate) on the command line.
#include "audio/setup.h"

#include "shell/tamro.h"

void setup() { notyet("SET"); }
