// One-line text entry and the yes/no answer.
#pragma once

int g_getstr(char* buf, int size);
int g_gettxt(char* buf, int size);
int getyes();
