// The editor's tier commands: the keys of the command loop that add,
// delete, walk and label boundaries of the active tier, choose and name
// tiers, the "#" answer of the From/To dialog, the click in the tier band,
// and the FILE items that load and save tiers.  Each change of a signal's
// tiers is one undo step of its own.
#pragma once
#include <string>

void tier_band_toggle();     // F11
void tier_add_here();        // B: boundary (point) at the cursor
void tier_delete_near();     // X: the boundary (point) nearest the cursor
void tier_prev_boundary();   // [
void tier_next_boundary();   // ]
void tier_edit_label();      // L
void tier_choose();          // K
void tier_new_or_rename();   // N
// The interval of the active tier of entry row that holds frame f (for a
// point tier, from the point before f to the point after it): frames *a to
// *b.  False when the signal has no tiers or the interval is empty.
bool tier_interval_frames(int row, long f, long* a, long* b);
// The click in the band: the interval under the pointer becomes the
// selection ([select1] .. [select2]) and its label is shown.
void tier_band_click();
// FILE: load tiers (a TextGrid, or an Audacity label file as one more tier)
// and save them (the TextGrid, or the active tier as labels for .txt).
void tier_load();
void tier_save();
// NAME.TextGrid beside the file entry row was loaded from (its base name
// with the extension replaced), or "" when the entry has no file.
std::string tier_default_name(int row);
// After a load: reads NAME.TextGrid beside the sound when there is one;
// a bad one is reported and the signal keeps no tiers.
void tier_pickup(int row);
// A whole save of entry row to the sound file sound: its tiers (when it
// has any) are written to the TextGrid of the same base name beside it.
// False, after a message, when that fails (the signal then still counts as
// not saved).
bool tier_save_beside(int row, const char* sound);
void reset_tiercmd();
