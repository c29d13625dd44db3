// SET menu: rates, record time, analysis settings.
#pragma once

void setup();
