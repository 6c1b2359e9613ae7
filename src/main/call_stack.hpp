#pragma once

#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>

// Boost's functions keep many full-size numbers on the stack: at the highest steps a request
// needs more than a secondary thread may have. Such a request runs on a stack of its own, on the
// calling thread, so thread-local state (the number library's constant caches) is the caller's.
namespace velmora::call_stack {

// Bytes left on the current thread's stack below the caller; 0 when the caller runs on a stack
// that is not the thread's own.
std::size_t remaining();

// Runs body(context) on a newly mapped stack of at least size bytes, on the calling thread, and
// rethrows what body threw.
void run_on_own_stack(std::size_t size, void (*body)(void*), void* context);

// work() on the calling stack when it has need bytes left, else on a stack of its own.
template <class Work>
auto with_stack(std::size_t need, Work&& work) -> decltype(work()) {
    if (remaining() >= need) return work();
    // Generous: only the pages a request touches are ever backed by memory.
    const std::size_t size = 4 * need + (std::size_t(1) << 20);
    using Result = decltype(work());
    if constexpr (std::is_void_v<Result>) {
        run_on_own_stack(size, [](void* w) { (*static_cast<std::remove_reference_t<Work>*>(w))(); },
                         &work);
    } else {
        std::optional<Result> result;
        auto produce = [&] { result.emplace(work()); };
        run_on_own_stack(size, [](void* p) { (*static_cast<decltype(produce)*>(p))(); }, &produce);
        return std::move(*result);
    }
}

}  // namespace velmora::call_stack
