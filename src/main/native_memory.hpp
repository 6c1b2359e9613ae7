#pragma once

// PyPy's collector sees only the small Python objects; the expression trees they own live outside
// its heap, and it collects only when its nursery fills, which can take hundreds of megabytes on
// machines that report a large cache. Under PyPy the module therefore counts the native memory of
// its objects and runs a full collection itself once enough has been allocated since the last one.
// CPython frees every object when its last reference goes: there, all of this compiles to nothing.
#include <pybind11/pybind11.h>  // defines PYPY_VERSION under PyPy

#include <cstddef>
#include <memory>

#include "main/velmora.hpp"

namespace velmora::native_memory {

// Deletes a Velmora; under PyPy first takes its native size off the live total.
struct ReleaseVelmora {
    void operator()(Velmora* velmora) const noexcept;
};
// The holder of every Python Velmora object.
using VelmoraHolder = std::unique_ptr<Velmora, ReleaseVelmora>;

#ifdef PYPY_VERSION

// At import: looks up the collector's functions once, so that a program that later replaces
// gc.collect or gc.isenabled (a test suite's mock, a wrapper) never has them called by the module,
// and prepares what a collection needs.
void prepare();

// Runs a full collection when the bytes allocated since the last one pass the budget: the larger
// of a fixed minimum and about twice what a collection walks and keeps, PyPy's old generation and
// the native memory of the objects that outlived two collections, so that collecting work stays in
// proportion to allocating work however large the heap the program keeps. Objects born since the previous collection are left out of
// that measure: what an object with __del__ holds, and what other threads allocate meanwhile,
// outlives one collection without being kept. A thread that finds a collection of another thread
// running waits for it a moment, once, with the interpreter lock released, rather than allocating
// on. Never collects from within a collection of the same thread (the collector's functions
// included), nor while the program has disabled the collector: the collection is then overdue
// until a check finds it on again. An error of a collector function is reported as one of a
// finalizer is, and the call goes on; one that asks the program to stop (KeyboardInterrupt,
// SystemExit) ends the collection and is raised by the call.
// Called at the start of a call that allocates, before anything of the module is changed.
void collect_if_due();

// Set while a collection is due but the collector was off at the last check.
extern bool overdue;

// Called at the start of a call that only reads, before anything of the module is touched: runs
// the collection that the collector being off put off, once it is on again.
inline void collect_if_overdue() {
    if (overdue) collect_if_due();
}

// A new object's native part: counts towards the budget and the live total.
void allocated(Velmora& velmora);

// The native size of an object changed from before to after (a change of precision or expression,
// successful or not).
void resized(const Velmora& velmora, std::size_t before, std::size_t after);

#else

inline void prepare() {}
inline void collect_if_due() {}
inline void collect_if_overdue() {}
inline void allocated(Velmora&) {}
inline void resized(const Velmora&, std::size_t, std::size_t) {}
inline void ReleaseVelmora::operator()(Velmora* velmora) const noexcept { delete velmora; }

#endif

// Runs change() on velmora and accounts for the native size it adds or frees, also when it throws.
template <class Change>
void changing(Velmora& velmora, Change&& change) {
#ifdef PYPY_VERSION
    collect_if_due();
    struct Account {
        Velmora& velmora;
        std::size_t before;
        ~Account() { resized(velmora, before, velmora.native_size()); }
    } account{velmora, velmora.native_size()};
#endif
    change();
}

// A new Velmora from make(), counted as allocated. The caller collects first, if due.
template <class Make>
VelmoraHolder making(Make&& make) {
    VelmoraHolder velmora(make());
#ifdef PYPY_VERSION
    allocated(*velmora);
#endif
    return velmora;
}

}  // namespace velmora::native_memory
