/*
 * Counts checks and failures in two inline globals that every translation unit including this
 * header shares. CHECK_EQ bumps the counts and prints each mismatch to stderr with file, line and
 * context. report prints the totals and turns them into the process exit code.
 */
#pragma once

// A minimal table-test harness: CHECK records failures, main reports them and the count.
#include <iostream>
#include <string>

namespace check {
inline int failures = 0;
inline int checks = 0;
}  // namespace check

// Each argument is evaluated once into a const reference, so side effects in it run once. The
// do/while(0) makes the macro one statement, which keeps it correct after an unbraced if. Both
// values need operator== and operator<<.
#define CHECK_EQ(actual, expected, context)                                                     \
    do {                                                                                        \
        ++check::checks;                                                                        \
        const auto& check_actual = (actual);                                                    \
        const auto& check_expected = (expected);                                                \
        if (!(check_actual == check_expected)) {                                                \
            ++check::failures;                                                                  \
            std::cerr << __FILE__ << ":" << __LINE__ << ": " << (context) << ": got ["          \
                      << check_actual << "], expected [" << check_expected << "]\n";            \
        }                                                                                       \
    } while (0)

inline int report(const char* suite) {
    std::cout << suite << ": " << check::checks - check::failures << " passed, " << check::failures
              << " failed\n";
    // The exit status is 1 when any check failed, so a test runner sees the suite fail.
    return check::failures == 0 ? 0 : 1;
}
