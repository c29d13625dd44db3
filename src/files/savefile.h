// Saving: the save command, output files and the common sample writer.
#pragma once
#include <cstdio>

void savefile(long a, long b);
std::FILE* wtopen(const char* path);
int wbopen(const char* path);
int write_data(int fd, int format, int swap, long offset, long a, long b, int nc);
void remext(char* name);
void defext(char* name);
