#include "main/native_memory.hpp"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include <pthread.h>

namespace velmora::native_memory {

#ifdef PYPY_VERSION

namespace {

// Below this, a collection would cost more than the memory it gives back; the peak of a program
// that drops its objects stays within about this much above what it keeps.
constexpr std::size_t kMinimumBudget = std::size_t(16) << 20;
// A collection walks PyPy's whole old generation as well as the live objects. A budget of about
// twice both, the native memory that outlived the last collections and that generation, keeps
// collecting a small part of the work however large the program's heap, as PyPy's own growth factor
// does for its major collections, and the peak a small multiple of what the program keeps. The
// generation weighs a little less, as PyPy's nursery fills during a window too: the peak above a
// large heap stays within twice that generation.
constexpr std::size_t kSurvivorFactor = 2;
constexpr double kOldHeapFactor = 1.75;
// The collector is told of native memory in batches: each report is a call into the interpreter.
constexpr std::size_t kReportBatch = std::size_t(64) << 10;
// PyPy frees what a collection found dead in the thread that next passes the point where it also
// hands the interpreter lock to waiting threads, and busy threads can keep that thread from getting
// the lock back for seconds. Threads that wait here without the lock let it have it; past this
// wait they go on, and collect themselves when due.
constexpr auto kCollectionWait = std::chrono::milliseconds(20);
constexpr auto kCollectionPoll = std::chrono::microseconds(200);

// Touched only with the interpreter lock held, but for the atomics, which waiting threads read.
struct Totals {
    // Collections started: an object's generation is their number when it was born.
    std::uint64_t generation = 0;
    // Native bytes of the objects not yet freed, by generation: born since the last collection
    // started, in the window before it, and earlier.
    std::size_t current = 0;
    std::size_t previous = 0;
    std::size_t older = 0;
    // Bytes allocated since the last collection started, less what changes freed at once.
    std::size_t since = 0;
    std::size_t budget = kMinimumBudget;
    // PyPy's old generation after the last collection: what the next one walks.
    std::size_t old_heap = 0;
    // Young objects that outlived the last collection, up to half the budget: they shorten the
    // next window, so that objects held by finalizers for one more collection do not double the
    // peak.
    std::size_t held = 0;
    std::size_t unreported = 0;  // not yet told to the collector
    std::atomic<unsigned> running{0};        // collections under way, in any thread
    std::atomic<std::uint64_t> started{0};   // collections started
    std::atomic<std::uint64_t> finished{0};  // collections ended
    std::atomic<std::uint64_t> freed{0};     // objects freed
    std::atomic<unsigned> threads{0};        // live threads that have called collect_if_due
};
Totals totals;
// Set while this thread runs a collection or asks the collector's functions whether to: they and the
// finalizers run may call the module again, which then starts no collection of its own.
thread_local bool collecting_here = false;
// Set while this thread's collection runs, for a forked child's count of running collections.
thread_local bool running_here = false;
// The collection this thread last waited for: it waits once for each, so that a collection held
// up by a blocked finalizer does not slow every call of the other threads.
thread_local std::uint64_t waited_for = 0;

// Counts a thread in totals.threads from its first call until it ends: a thread that is gone can
// no longer hold the interpreter lock that a collecting thread needs.
struct ThreadCount {
    bool counted = false;
    void count() {
        if (counted) return;
        counted = true;
        totals.threads.fetch_add(1);
    }
    ~ThreadCount() {
        if (counted) totals.threads.fetch_sub(1);
    }
};
thread_local ThreadCount this_thread;

// The live-total counter of an object born in generation.
std::size_t& bucket(std::uint64_t generation) {
    if (generation == totals.generation) return totals.current;
    if (generation + 1 == totals.generation) return totals.previous;
    return totals.older;
}

// Bytes newly allocated by an object whose live-total counter is live.
void count(std::size_t& live, std::size_t bytes) {
    live += bytes;
    totals.since += bytes;
    // Also lowers the threshold of PyPy's own next major collection.
    totals.unreported += bytes;
    if (totals.unreported >= kReportBatch) {
        PyTraceMalloc_Track(0, 0, totals.unreported);
        totals.unreported = 0;
    }
}

// gc.collect and gc.isenabled as they were at import, PyPy's raw statistics (none when it has
// none), the settling function, none until then.
PyObject* gc_collect = nullptr;
PyObject* gc_isenabled = nullptr;
PyObject* gc_stats = nullptr;
PyObject* empty_function = nullptr;

PyObject* gc_function(PyObject* gc, const char* name) {
    PyObject* function = PyObject_GetAttrString(gc, name);
    if (function == nullptr) throw pybind11::error_already_set();
    return function;
}

// Adds the integer attribute name of object to sum; false when there is none.
bool add_attribute(PyObject* object, const char* name, std::size_t& sum) {
    PyObject* value = PyObject_GetAttrString(object, name);
    if (value == nullptr) return false;
    const std::size_t bytes = PyLong_AsSize_t(value);
    Py_DECREF(value);
    if (bytes == static_cast<std::size_t>(-1) && PyErr_Occurred() != nullptr) return false;
    sum += bytes;
    return true;
}

// The module's collections are housekeeping that the program never asked for, as a finalizer's
// work is: the error of a collector function that fails is reported as the interpreter reports one
// of a finalizer, and the call that collects goes on. An error that asks the program to stop
// (KeyboardInterrupt, SystemExit: no Exception) is left set, for that call to raise, and the
// collection ends. Returns whether the collection goes on.
bool reported(PyObject* function) {
    if (!PyErr_ExceptionMatches(PyExc_Exception)) return false;
    PyErr_WriteUnraisable(function);
    return true;
}

// Calls function(); false with the Python error set when it fails, else true and, if asked, the
// truth of its result.
bool call(PyObject* function, bool* result = nullptr) {
    PyObject* value = PyObject_CallObject(function, nullptr);
    if (value == nullptr) return false;
    const int truth = result == nullptr ? 0 : PyObject_IsTrue(value);
    Py_DECREF(value);
    if (truth < 0) return false;
    if (result != nullptr) *result = truth != 0;
    return true;
}

// PyPy's old generation as its statistics give it (arenas of small objects plus large ones), or
// the last size read when they cannot be read. Sets stop as reported() asks.
std::size_t old_heap_size(bool& stop) {
    if (gc_stats == nullptr) return totals.old_heap;
    std::size_t bytes = 0;
    PyObject* stats = PyObject_CallObject(gc_stats, nullptr);
    const bool read = stats != nullptr && add_attribute(stats, "total_arena_memory", bytes) &&
                      add_attribute(stats, "total_rawmalloced_memory", bytes);
    Py_XDECREF(stats);
    if (read) return bytes;
    stop = !reported(gc_stats);
    return totals.old_heap;
}

// A forked child keeps none of its parent's other threads, nor their running collections: only
// the forking thread's own, when a finalizer run by it forked.
void forget_other_threads() {
    totals.running.store(running_here ? 1 : 0);
    totals.threads.store(this_thread.counted ? 1 : 0);
}

// Waits, with the interpreter lock released, until done() or the wait is over; done()'s last value.
template <class Done>
bool wait_until(Done done) {
    bool ended = false;
    Py_BEGIN_ALLOW_THREADS
    const auto until = std::chrono::steady_clock::now() + kCollectionWait;
    while (!(ended = done()) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(kCollectionPoll);
    }
    Py_END_ALLOW_THREADS
    return ended;
}

// Marks this thread as collecting, from before it first calls a collector function until after its
// last, even when one fails.
struct Collecting {
    Collecting() { collecting_here = true; }
    ~Collecting() { collecting_here = false; }
};

// Marks a collection as running in this thread for its lifetime, even when it fails.
struct Running {
    Running() {
        running_here = true;
        totals.started.fetch_add(1);
        // Collections that overlap (a thread that waited in vain) age the objects once.
        if (totals.running.fetch_add(1) != 0) return;
        ++totals.generation;
        totals.older += totals.previous;
        totals.previous = totals.current;
        totals.current = 0;
    }
    ~Running() {
        running_here = false;
        totals.running.fetch_sub(1);
        totals.finished.fetch_add(1);
    }
};

}  // namespace

void prepare() {
    PyObject* gc = PyImport_ImportModule("gc");
    if (gc == nullptr) throw pybind11::error_already_set();
    try {
        gc_collect = gc_function(gc, "collect");
        gc_isenabled = gc_function(gc, "isenabled");
    } catch (...) {
        Py_DECREF(gc);
        throw;
    }
    // PyPy's statistics, without the formatting that gc.get_stats() adds; a build without them
    // budgets by native memory alone.
    gc_stats = PyObject_GetAttrString(gc, "_get_stats");
    if (gc_stats == nullptr) PyErr_Clear();
    Py_DECREF(gc);
    // PyPy frees the native objects that a collection found dead in an action it runs at the next
    // Python frame, and gc.collect() called from native code mostly returns before that. Running
    // an empty Python function frees them before the survivors are measured.
    PyObject* globals = PyDict_New();
    if (globals == nullptr) throw pybind11::error_already_set();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    empty_function = PyRun_String("lambda: None", Py_eval_input, globals, globals);
    Py_DECREF(globals);
    if (empty_function == nullptr) throw pybind11::error_already_set();
    pthread_atfork(nullptr, nullptr, forget_other_threads);
}

bool overdue = false;

void collect_if_due() {
    if (collecting_here) return;
    this_thread.count();
    // Another thread's collection frees what it found dead only once that thread has the lock
    // again: this thread lets it have it rather than allocate on, once for each collection.
    if (totals.running.load() != 0 && waited_for != totals.started.load()) {
        waited_for = totals.started.load();
        const auto finished = totals.finished.load();
        wait_until([&] { return totals.finished.load() != finished || totals.running.load() == 0; });
    }
    if (totals.since + totals.held < totals.budget) return;
    const Collecting collecting;
    // A check that fails counts as the collector being on: the window is reset all the same, so
    // that a failing function is reported once a window, not at every call.
    bool enabled = true;
    if (!call(gc_isenabled, &enabled)) {
        if (!reported(gc_isenabled)) {
            totals.since = 0;
            overdue = false;
            throw pybind11::error_already_set();
        }
    }
    // The window stays open while the collector is off: the next check with it on collects, so
    // that objects made in disabled sections are collected soon after.
    overdue = !enabled;
    if (!enabled) return;
    totals.since = 0;
    bool collected = false;
    bool stop = false;
    {
        // Finalizers run by the collection may call the module again, from this thread or, while
        // they run Python code, from another: what they allocate is born after the start.
        const Running running;
        const auto freed = totals.freed.load();
        collected = call(gc_collect);
        if (!collected) stop = !reported(gc_collect);
        if (!stop && !call(empty_function)) stop = !reported(empty_function);
        // With other threads about, the dead may wait for one of them: give it the lock.
        if (collected && !stop && totals.threads.load() > 1 && totals.freed.load() == freed) {
            wait_until([&] { return totals.freed.load() != freed; });
        }
    }
    // What outlived this collection and the one before it is kept; younger objects may only be
    // waiting for a finalizer or for their thread.
    if (collected && !stop) totals.old_heap = old_heap_size(stop);
    totals.budget = std::max(kMinimumBudget, kSurvivorFactor * totals.older + static_cast<std::size_t>(
                                                 kOldHeapFactor * static_cast<double>(totals.old_heap)));
    totals.held = std::min(totals.previous, totals.budget / 2);
    if (stop) throw pybind11::error_already_set();
}

void allocated(Velmora& velmora) {
    velmora.memory_generation = totals.generation;
    count(totals.current, velmora.native_size());
}

void resized(const Velmora& velmora, std::size_t before, std::size_t after) {
    std::size_t& live = bucket(velmora.memory_generation);
    if (after >= before) {
        count(live, after - before);
        return;
    }
    // Freed at once: a live object that changes back and forth is no garbage to collect.
    const std::size_t bytes = before - after;
    live -= std::min(live, bytes);
    totals.since -= std::min(totals.since, bytes);
    totals.unreported -= std::min(totals.unreported, bytes);
}

void ReleaseVelmora::operator()(Velmora* velmora) const noexcept {
    // Measured: after this walk of the tree, deleting it saves more time than the walk takes.
    const std::size_t bytes = velmora->native_size();
    std::size_t& live = bucket(velmora->memory_generation);
    live -= std::min(live, bytes);
    totals.freed.fetch_add(1, std::memory_order_relaxed);
    delete velmora;
}

#endif

}  // namespace velmora::native_memory
