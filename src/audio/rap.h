// Play, record, the level meter and the sample-format conversion.
#pragma once

int playquery(int ask);
void replay();
void input();
int sigcon(int w, int bits, int zero, int ask);
void reset_rap();
