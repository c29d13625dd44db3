// CALCULATE Table and the SET item of its measurements: the editor's side
// of the measurement table (analysis/table.h).
#pragma once
#include "analysis/table.h"

// The measurements chosen in SET (what and where; the analysis settings
// are taken from SET Moment, LPC and Pitch when the table is made).
extern table_opts table_set;

// The table options of the editor now: table_set with the SET settings.
table_opts table_opts_now();
// The table of entry row's active tier, as CALCULATE Table writes it.  With
// show_progress, it shows how far it has got ("TABLE") and stops on Esc: *stopped
// is then set and the text is to be thrown away.
std::string table_text(int row, bool show_progress = false, bool* stopped = nullptr);
void calc_table();
void set_table();
void reset_tablecmd();
