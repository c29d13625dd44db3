// Sample modification commands (MODIFY menu) and their workers.
#pragma once

// Edits samples in place: each segment command asks for two marks, then runs its worker under
// undo.
void modquery();
void offseg();
void scalseg();
void revseg();
void rmdcseg();
void cmpseg();
void invseg();
void clipseg();
void zerseg();
// Arguments are mark indices, not frame positions.
void offset(int m1, int m2);
void rescale(int m1, int m2);
void reverse(int m1, int m2);
void remove_dc(int m1, int m2);
void compress(int m1, int m2);
void invert(int m1, int m2);
void centerclip(int m1, int m2);
void zerowave(int m1, int m2);
void chgbits();
void addwin();
void addwave(int src);
void reset_modify();
