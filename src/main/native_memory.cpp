#include "main/native_memory.hpp"

#include <pybind11/pybind11.h>

#include <algorithm>

namespace velmora::native_memory {

#ifdef PYPY_VERSION

namespace {

// Below this, a collection would cost more than the memory it gives back; the peak of a program
// that drops its objects stays within about this much above what it keeps.
constexpr std::size_t kMinimumBudget = std::size_t(16) << 20;
// Each collection walks every live object: with a budget of this many times the native memory
// that survived the last one, collecting stays a small part of the work, and the peak a small
// multiple of what the program keeps.
constexpr std::size_t kSurvivorFactor = 2;
// The collector is told of native memory in batches: each report is a call into the interpreter.
constexpr std::size_t kReportBatch = std::size_t(64) << 10;

// Touched only with the interpreter lock held.
struct Totals {
    std::size_t live = 0;        // native bytes of the objects not yet freed
    std::size_t since = 0;       // bytes allocated since the last collection
    std::size_t budget = kMinimumBudget;
    std::size_t unreported = 0;  // not yet told to the collector
    bool collecting = false;
};
Totals totals;

// gc.collect and gc.isenabled, looked up once and kept for the life of the process.
PyObject* gc_function(const char* name) {
    PyObject* gc = PyImport_ImportModule("gc");
    if (gc == nullptr) return nullptr;
    PyObject* function = PyObject_GetAttrString(gc, name);
    Py_DECREF(gc);
    return function;
}

// Calls gc.<name>(); false with the Python error set when it fails, else true and, if asked, the
// truth of its result.
bool call_gc(PyObject*& function, const char* name, bool* result = nullptr) {
    if (function == nullptr) function = gc_function(name);
    if (function == nullptr) return false;
    PyObject* value = PyObject_CallObject(function, nullptr);
    if (value == nullptr) return false;
    const int truth = result == nullptr ? 0 : PyObject_IsTrue(value);
    Py_DECREF(value);
    if (truth < 0) return false;
    if (result != nullptr) *result = truth != 0;
    return true;
}

// PyPy frees the native objects that a collection found dead in an action it runs at the next
// Python frame, and gc.collect() called from native code mostly returns before that. Running an
// empty Python function frees them before the budget is measured.
bool settle() {
    static PyObject* empty = nullptr;
    if (empty == nullptr) {
        PyObject* globals = PyDict_New();
        if (globals == nullptr) return false;
        PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
        empty = PyRun_String("lambda: None", Py_eval_input, globals, globals);
        Py_DECREF(globals);
        if (empty == nullptr) return false;
    }
    PyObject* value = PyObject_CallObject(empty, nullptr);
    Py_XDECREF(value);
    return value != nullptr;
}

}  // namespace

void collect_if_due() {
    if (totals.since < totals.budget || totals.collecting) return;
    // A new window either way: a program that disabled the collector is asked again only after
    // another budget's worth of allocations.
    totals.since = 0;
    static PyObject* is_enabled = nullptr;
    static PyObject* collect = nullptr;
    bool enabled = false;
    if (!call_gc(is_enabled, "isenabled", &enabled)) throw pybind11::error_already_set();
    if (!enabled) return;
    // Finalizers run by the collection may call the module again, from this thread or, while
    // they run Python code, from another: they count into the next window and never collect.
    totals.collecting = true;
    const bool collected = call_gc(collect, "collect") && settle();
    totals.collecting = false;
    // The collected objects are freed now: live is what survived.
    totals.budget = std::max(kMinimumBudget, kSurvivorFactor * totals.live);
    if (!collected) throw pybind11::error_already_set();
}

void allocated(std::size_t bytes) {
    totals.live += bytes;
    totals.since += bytes;
    // Also lowers the threshold of PyPy's own next major collection.
    totals.unreported += bytes;
    if (totals.unreported >= kReportBatch) {
        PyTraceMalloc_Track(0, 0, totals.unreported);
        totals.unreported = 0;
    }
}

void resized(std::size_t before, std::size_t after) {
    if (after >= before) {
        allocated(after - before);
    } else {
        totals.live -= std::min(totals.live, before - after);
    }
}

void ReleaseVelmora::operator()(Velmora* velmora) const noexcept {
    const std::size_t bytes = velmora->native_size();
    totals.live -= std::min(totals.live, bytes);
    delete velmora;
}

#endif

}  // namespace velmora::native_memory
