// Spectra of a segment (TRANSFORM menu).
#pragma once

void transform();
