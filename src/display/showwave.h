// Scroll mode: one frame per pixel column, paged and scrolled sideways.
#pragma once

extern int scrollmode, scrollrate;
void showwave(int w);
void setup_sm();
void showwindow_sm();
void ins_mark_sm();
void ins_new_mark_sm();
void del_mark_sm();
void goto_mark_sm();
void pan_left_sm();
void pan_right_sm();
void window_edit();
void reset_showwave();

// State of the scroll display (meaningful while scrollmode is set).
extern int s_npts, s_nchn, s_zero, s_bits;   // cached length, channels, format
extern long s_rnge;                          // full scale 2^s_bits
extern int d_np, d_ytop, d_ybot, d_yrng;     // frames per page, window rows
extern int d_xoff, d_xpix, d_xend;           // strip of columns to draw
extern int sp, ep, lp;                       // page start, largest page start, page on screen
extern int c_so, c_yy, c_hh, c_mn, c_mx, c_on, c_mv;  // cursor column, line, margins, flags
extern int m_yy, m_mn, m_mx, m_ch;           // mark strip row and columns, changed flag
extern int pagedelta;                        // PgUp/PgDn step: d_np / 2

// Internal steps of the loop, reachable for tests.
void drawwave();
void drawchan(int ch);
void cursor_on();
void cursor_off();
void show_scroll_mark();
// Enters scroll mode on entry w without running the loop.
void sm_enter(int w);
// Pacing of automatic scrolling: one pass every SM_PASS_US microseconds of
// sm_clock; sm_sleep waits.  Both may be replaced by tests.
constexpr long long SM_PASS_US = 10000;
extern long long (*sm_clock)();
extern void (*sm_sleep)(long long us);
// Steps before the command is read; 0 when automatic scrolling goes on.
int sm_settle();
// Carries out one command of the loop.
void sm_command(int key);
// Steps after the command: format changes, margins.
void sm_after();
// Takes the length and channel count again from the record; 1 if they
// changed.  With clamp_page the page start and cursor column are brought into
// the new range as well.
int sm_refresh(int clamp_page);
