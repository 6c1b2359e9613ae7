// Requests on threads whose stacks are too small for them: they move onto a stack of their own,
// give the same results and carry their exceptions back.
#include <pthread.h>
#include <sys/mman.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "check.hpp"
#include "main/call_stack.hpp"
#include "main/velmora.hpp"
#include "messages.hpp"

using namespace velmora;

namespace {

// What a request returns as text, or "error: <message>".
std::string outcome(const std::function<std::string()>& request) {
    // Only std::invalid_argument becomes text. Any other exception leaves outcome to its caller,
    // so a request that fails in another way never matches an expected string.
    try {
        return request();
    } catch (const std::invalid_argument& error) {
        return std::string("error: ") + error.what();
    }
}

// Runs work on a new thread with a stack of the given size (a static TLS block, large in this
// program, sits at its top).
std::string on_thread(std::size_t stack_size, const std::function<std::string()>& work) {
    // The caller maps the stack itself so the thread gets exactly stack_size bytes. If the mapping
    // fails, the result "no stack" matches no expected outcome and the check reports it.
    void* stack = mmap(nullptr, stack_size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return "no stack";
    // Box carries the work in and the result out. It lives on the caller's stack, which stays
    // valid because the caller joins before returning.
    struct Box {
        const std::function<std::string()>* work;
        std::string result;
    } box{&work, {}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack, stack_size);
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer that pthread_create takes.
    const auto body = [](void* b) -> void* {
        auto* box = static_cast<Box*>(b);
        box->result = (*box->work)();
        return nullptr;
    };
    // The stack is unmapped only after the join, once the thread no longer runs on it. A failed
    // create skips the join and leaves "no thread" as the result.
    if (pthread_create(&thread, &attributes, body, &box) != 0) box.result = "no thread";
    else pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    munmap(stack, stack_size);
    return box.result;
}

void runs_in_place_or_on_its_own_stack() {
    CHECK_EQ(call_stack::remaining() > 0, true, "the main thread's stack is known");
    // Asking for zero bytes is met by any known remaining stack, so the lambda runs in place and
    // sees a positive remaining().
    CHECK_EQ(call_stack::with_stack(0, [] { return call_stack::remaining() > 0; }), true,
             "enough stack: the request runs in place");
    // 1 << 40 bytes (1 TiB) is more than any thread stack holds, so with_stack moves the request
    // elsewhere, where remaining() reports 0.
    CHECK_EQ(call_stack::with_stack(std::size_t(1) << 40, [] { return call_stack::remaining(); }),
             std::size_t(0), "too little stack: the request runs on a stack of its own");
    bool ran = false;
    // A lambda returning void exercises with_stack without a result; ran shows the lambda
    // executed.
    call_stack::with_stack(std::size_t(1) << 40, [&] { ran = true; });
    CHECK_EQ(ran, true, "a request without result");
}

void requests_on_small_thread_stacks() {
    const std::map<std::string, std::string> values{{"x", "0.3"}};
    const std::map<std::string, std::string> zero{{"x", "0"}};
    const std::function<std::string()> requests[] = {
        [&] { return Velmora("sqrt(x+i)*x/(x-i)", 8192, 'i', false).get(values, 30, 0); },
        [&] { return Velmora("sqrt(x)*pi/(x+1)", 8192, 'i', false).get_derivative("x", values, 30, 0); },
        [&] { return Velmora("sin(x)-cos(x+i)", 1024, 'i', false).get(values, 30, 0); },
        [&] { return Velmora("x*i/x", 8192, 'i', false).get(zero, 0, 0); },
        [&] { return Velmora("sqrt(x)", 8192, 'i', false).get_derivative("x", zero, 0, 0); },
    };
    // The stacks are 256 KiB and 1 MiB. Each expected outcome comes from the calling thread, and
    // the small-stack run must match it text for text, error messages included.
    for (std::size_t stack_size : {std::size_t(256) << 10, std::size_t(1) << 20}) {
        for (const auto& request : requests) {
            const std::string expected = outcome(request);
            CHECK_EQ(on_thread(stack_size, [&] { return outcome(request); }), expected,
                     "stack of " + std::to_string(stack_size) + " bytes");
        }
    }
    // Request 3 is x*i/x at x = 0, which must come back as the division-by-zero message through
    // outcome's invalid_argument catch.
    CHECK_EQ(outcome(requests[3]), std::string("error: ") + messages::kDivisionByZero,
             "an exception crosses back from the request's own stack");
}

}  // namespace

int main() {
    runs_in_place_or_on_its_own_stack();
    requests_on_small_thread_stacks();
    return report("call_stack_tests");
}
