// The pool of threads for one computation at a time; see workers.h.
#include "platform/workers.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

int workers_fail_after = -1;

namespace {

int fixed = 0;  // workers_set's count, 0: the CPUs

// A fixed array of threads, one job at a time: the caller publishes the job
// under the mutex and wakes the threads (go), each takes parts until none
// is left and says it has finished (done).
struct pool {
    std::mutex mu;
    std::condition_variable go, done;
    std::thread th[WORKERS_MAX - 1];
    int started = 0;       // th[0 .. started - 1] run
    bool refused = false;  // the system refused a thread: no more are tried
    bool quit = false;
    uint64_t gen = 0;  // the job's number, one more for every job
    // The job: parts of [0, n) from next on, for threads 1 ... want - 1.
    workers_fn fn = nullptr;
    void* ctx = nullptr;
    long n = 0, part = 1;
    int want = 0, busy = 0;
    std::atomic<long> next{0};
    std::atomic<long> helped{0};  // parts done by the threads, all jobs

    void take(int worker) {
        for (long lo; (lo = next.fetch_add(part, std::memory_order_relaxed)) < n;)
        {
            fn(ctx, lo, std::min(lo + part, n), worker);
            if (worker > 0) helped.fetch_add(1, std::memory_order_relaxed);
        }
    }

    // seen: the last job before the thread started, which is not its own.
    void loop(int worker, uint64_t seen) {
        std::unique_lock<std::mutex> lk(mu);
        for (;;) {
            go.wait(lk, [&] { return quit || gen != seen; });
            if (quit) return;
            seen = gen;
            if (worker >= want) continue;  // a job for fewer workers
            lk.unlock();
            take(worker);
            lk.lock();
            if (--busy == 0) done.notify_one();
        }
    }

    // At least k threads beside the caller, as far as the system gives
    // them; the number running.
    int start(int k) {
        while (started < k && !refused) {
            try {
                if (workers_fail_after >= 0 && started >= workers_fail_after)
                    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
                th[started] = std::thread([this, w = started + 1, g = gen] { loop(w, g); });
                ++started;
            } catch (const std::system_error&) {
                refused = true;
            }
        }
        return std::min(started, k);
    }

    // Every thread ended and joined; the next job starts them again.
    void stop() {
        {
            std::lock_guard<std::mutex> lk(mu);
            quit = true;
        }
        go.notify_all();
        for (int i = 0; i < started; ++i) th[i].join();
        std::lock_guard<std::mutex> lk(mu);
        started = 0;
        refused = quit = false;
    }

    ~pool() { stop(); }
};

pool& the_pool() {
    static pool p;
    return p;
}

int cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

}  // namespace

int workers_count() {
    if (fixed > 0) return fixed;
    static const int n = std::min(cpus(), WORKERS_MAX);
    return n;
}

void workers_set(int n) { fixed = std::clamp(n, 0, WORKERS_MAX); }

int workers_started() { return the_pool().started; }

long workers_helped() { return the_pool().helped.load(); }

void workers_stop() { the_pool().stop(); }

void workers_run(long n, long part, workers_fn fn, void* ctx) {
    if (n <= 0) return;
    part = std::max(part, 1L);
    const long parts = (n + part - 1) / part;
    int w = int(std::min<long>(workers_count(), parts));
    pool& p = the_pool();
    if (w > 1) w = 1 + p.start(w - 1);
    if (w <= 1) {
        for (long lo = 0; lo < n; lo += part) fn(ctx, lo, std::min(lo + part, n), 0);
        return;
    }
    {
        std::lock_guard<std::mutex> lk(p.mu);
        p.fn = fn;
        p.ctx = ctx;
        p.n = n;
        p.part = part;
        p.want = w;
        p.busy = w - 1;
        p.next.store(0, std::memory_order_relaxed);
        ++p.gen;
    }
    p.go.notify_all();
    p.take(0);
    std::unique_lock<std::mutex> lk(p.mu);
    p.done.wait(lk, [&] { return p.busy == 0; });
}
