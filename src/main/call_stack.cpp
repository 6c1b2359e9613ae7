/*
 * Measures how much of the current thread's stack is left, and runs a function on a freshly mapped
 * stack on the same thread. remaining() compares the current frame address with per-thread bounds
 * that are asked of pthread once. run_on_own_stack switches into trampoline with swapcontext and
 * comes back through uc_link when the body returns. The Task lives on the caller's stack and
 * reaches trampoline through current_task, which must be set before the switch. Under
 * AddressSanitizer, each switch is announced to the sanitizer.
 */
#include "main/call_stack.hpp"

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_ASAN 1
#endif
#endif
#ifdef VELMORA_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace velmora::call_stack {

namespace {

// The current thread's usable stack, found once per thread; low == high when unknown.
struct Bounds {
    std::uintptr_t low;
    std::uintptr_t high;
};
thread_local Bounds bounds{0, 0};

const Bounds& thread_bounds() {
    if (bounds.high != 0) return bounds;
    // Marked as {1, 1} before the query, so a failed query is not retried on every call; no frame
    // lies in (1, 1], so remaining() then returns 0.
    bounds = {1, 1};
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return bounds;
    void* address = nullptr;
    std::size_t size = 0;
    std::size_t guard = 0;
    if (pthread_attr_getstack(&attributes, &address, &size) == 0 &&
        pthread_attr_getguardsize(&attributes, &guard) == 0 && size > guard) {
        const auto low = reinterpret_cast<std::uintptr_t>(address);
        // Usable range starts above the guard area: a stack at 0x1000 of 0x9000 bytes with a
        // 0x1000 guard gives (0x2000, 0xA000].
        bounds = {low + guard, low + size};
    }
    pthread_attr_destroy(&attributes);
    return bounds;
}

struct Task {
    void (*body)(void*);
    void* context;
    std::exception_ptr error;
    ucontext_t caller;
#ifdef VELMORA_ASAN
    void* fake_stack = nullptr;
    const void* caller_bottom = nullptr;
    std::size_t caller_size = 0;
#endif
};
thread_local Task* current_task = nullptr;

void trampoline() {
    Task* task = current_task;
#ifdef VELMORA_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &task->caller_bottom, &task->caller_size);
#endif
    try {
        task->body(task->context);
    } catch (...) {
        // Nothing may unwind out of trampoline, which has no calling frame; the exception is
        // rethrown by run_on_own_stack on the caller's stack.
        task->error = std::current_exception();
    }
#ifdef VELMORA_ASAN
    __sanitizer_start_switch_fiber(nullptr, task->caller_bottom, task->caller_size);
#endif
    // Returning resumes task->caller through uc_link.
}

}  // namespace

std::size_t remaining() {
    const Bounds& stack = thread_bounds();
    const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    // A frame outside the bounds means the code runs on another stack, such as one made by
    // run_on_own_stack, so 0 is returned.
    if (frame <= stack.low || frame > stack.high) return 0;
    return frame - stack.low;
}

void run_on_own_stack(std::size_t size, void (*body)(void*), void* context) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, a request of 5000 bytes maps 8192 + 4096 = 12288 bytes.
    const std::size_t mapped = (size + page - 1) / page * page + page;  // and a guard page below
    void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (base == MAP_FAILED) throw std::bad_alloc();
    Task task{body, context, nullptr, {}};
    ucontext_t callee;
    // The lowest page becomes inaccessible, so growing past the stack faults instead of writing
    // below the mapping.
    if (mprotect(base, page, PROT_NONE) != 0 || getcontext(&callee) != 0) {
        munmap(base, mapped);
        throw std::bad_alloc();
    }
    callee.uc_stack.ss_sp = base;
    callee.uc_stack.ss_size = mapped;
    callee.uc_link = &task.caller;
    makecontext(&callee, trampoline, 0);
    current_task = &task;
#ifdef VELMORA_ASAN
    __sanitizer_start_switch_fiber(&task.fake_stack, static_cast<char*>(base) + page, mapped - page);
#endif
    const int switched = swapcontext(&task.caller, &callee);
#ifdef VELMORA_ASAN
    __sanitizer_finish_switch_fiber(task.fake_stack, nullptr, nullptr);
#endif
    current_task = nullptr;
    // Unmapped on every path after the switch, before a failure or the body's exception is
    // reported.
    munmap(base, mapped);
    if (switched != 0) throw std::bad_alloc();
    if (task.error) std::rethrow_exception(task.error);
}

}  // namespace velmora::call_stack
