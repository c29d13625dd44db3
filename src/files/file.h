// FILE menu, the file-name dialog and the signal information message.
#pragma once

void filequery();
void save_as();
void savefileseg();
void custom_load();
void sigmsg(int row);
void get_file_name(const char* prompt, char* name, int maxlen);
void cdcpfn(char* dst, const char* path);
void trim(char* s);
int change_dir(const char* path);
void reset_file();
