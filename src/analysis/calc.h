// Measurements of a segment (CALCULATE menu).
#pragma once

void calcquery();
