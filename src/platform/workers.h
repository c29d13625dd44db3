// A small pool of threads for one computation that its caller waits for
// (the spectrogram's columns).  The caller hands over a job, a function and
// a range, takes part in it itself as worker 0 and returns only when every
// part is done; nothing else of the program runs meanwhile, so input,
// messages and files stay on the caller's thread.
//
// The threads start at the first job that wants more than one worker and
// are joined at exit.  When the system refuses a thread the pool works with
// those it has, at worst the caller alone: the job's result is the same,
// only slower.
//
// Part of the core: no screen, no messages.
#pragma once

constexpr int WORKERS_MAX = 8;

// The workers a job is split among: the CPUs this process may run on
// (sched_getaffinity), at most WORKERS_MAX, unless workers_set fixed it.
int workers_count();
// n from 1 to WORKERS_MAX fixes the count (tests, benchmarks); 0 goes back
// to the CPUs.
void workers_set(int n);
// The threads running beside the caller now (0 before the first job that
// wanted more than one worker).
int workers_started();
// The parts of all jobs so far that the threads did (not the caller).
long workers_helped();
// Ends and joins the threads (as at exit); the next job starts them again.
void workers_stop();

// The job: fn(ctx, lo, hi, worker) for consecutive parts [lo, hi) of
// [0, n) of at most part items each, handed out in turn to whichever worker
// is free; worker (0 ... workers_count() - 1, 0 the caller) tells each call
// which of the caller's scratch areas is its own.  fn must not throw.  With
// one worker (or n <= part) every part runs on the caller, in order.
// One job at a time, from one thread (the editor's): never from inside a
// job.
using workers_fn = void (*)(void* ctx, long lo, long hi, int worker);
void workers_run(long n, long part, workers_fn fn, void* ctx);

// Test seam: when >= 0, thread starts beyond this many fail as a system
// out of threads makes them fail.
extern int workers_fail_after;
