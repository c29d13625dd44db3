// Menus, the toolbar and the mouse actions in the signal windows.
#pragma once

int menu(const char* title, const char* const* items);
void toolbar();
void chk_toolbar(int x, int y);
void chk_toolbar_sm(int x, int y);
int inwind(int x, int y, int w);
int mouse_aw();
void mouse_left();
void mouse_right();
void mouse_init();
void reset_mouse();
