// The fuzz target's cost guard: what it counts in a text, which units it lowers and which it keeps.
#include <string>
#include <vector>

#include "check.hpp"
#include "fuzz_cost.hpp"

using namespace fuzz_cost;

namespace {

std::string repeated(const std::string& text, std::size_t count, const std::string& between) {
    std::string result;
    for (std::size_t k = 0; k < count; ++k) result += (k > 0 ? between : "") + text;
    return result;
}

std::string nested(const std::string& function, std::size_t depth) {
    return repeated(function + "(", depth, "") + "x" + std::string(depth, ')');
}

Unit unit_of(int request, const std::string& expression, std::size_t values = 2,
             const std::string& argument = "") {
    return Unit{request, shape_of(expression), shape_of(argument), values};
}

void counts_calls_generously() {
    struct Case {
        std::string text;
        Operation operation;
        std::size_t calls;
    };
    const std::vector<Case> cases = {
        {"asin(x)+SIN(y)+Asin(z)", kAsin, 2},   // asin is not also sin; any case
        {"asin(x)+SIN(y)+Asin(z)", kSin, 1},
        {"tan(atan(x))+atan(y)", kTan, 1},
        {"x^y^2/3*4/5", kPower, 2},
        {"x^y^2/3*4/5", kDivide, 2},
        {"x^y^2/3*4/5", kMultiply, 1},
        {"a|b&c=d>e<f+g-h", kArithmetic, 7},
        {"xsinx+exp", kSin, 1},                 // a name within a word still counts
        {"exp(e)+e^2", kExp, 1},
    };
    for (const auto& c : cases) CHECK_EQ(shape_of(c.text).calls[c.operation], c.calls, c.text);
    // Literals are read at every parse: numbers and pi, not the digits of a name.
    CHECK_EQ(shape_of("x1+2.5e3-.5*pi+PI").literals, std::size_t(4), "literals");
}

// Shapes whose request, step and texts cost more than the budget run at lower steps (or, dear even
// at the lowest, only parse), and what they then cost is within it.
void dear_units_are_lowered() {
    struct Case {
        const char* what;
        Unit unit;
        unsigned int precision, new_precision;
    };
    const std::vector<Case> cases = {
        // The unit that made a run fail: 10 s at step 768 in the sanitizer build.
        {"sin(+asin(y)+acos(y)+x) at 767", unit_of(kValue, "sin(+asin(y)+acos(y)+x)"), 767, 16},
        {"nested logs at 1024", unit_of(kValue, nested("log", 8)), 1024, 16},
        {"chain of powers at 512", unit_of(kValue, repeated("x", 16, "^")), 512, 16},
        {"one log, all requests, at 512", unit_of(kAll, "log(x)", 2, "\xea"), 512, 512},
        {"tan at 2048", unit_of(kDoubleValue, "tan(x)"), 2048, 16},
        {"divisions at 8192", unit_of(kAll, repeated("1/3", 24, "/"), 0, "\xfb"), 8192, 8192},
        {"many double values at 8192", unit_of(kDoubleValue, "x", 40), 8192, 16},
        {"complex literals at 8192", unit_of(kValue, repeated("1e-600000000", 30, "+") + "+i"), 8192, 16},
        {"raised by set_precision", unit_of(kSetPrecision, "asin(x)"), 16, 8192},
        {"raised by all requests", unit_of(kAll, "exp(x)*x", 2, "\xfb"), 16, 8192},
        // Past -max_len, but the guard holds there too.
        {"powers at the lowest step", unit_of(kAll, repeated("x", 2000, "^")), 16, 16},
    };
    for (const auto& c : cases) {
        CHECK_EQ(cost_ms(c.unit, c.precision, c.new_precision) > kBudgetMs, true, c.what);
        const Plan plan = affordable(c.unit, c.precision, c.new_precision);
        CHECK_EQ(cost_ms(Unit{plan.request, c.unit.expression, c.unit.argument, c.unit.values},
                         plan.precision, plan.new_precision) <= kBudgetMs,
                 true, c.what);
        const bool lowered = plan.request == kVariables || plan.precision < c.precision ||
                             plan.new_precision < c.new_precision;
        CHECK_EQ(lowered, true, c.what);
    }
}

// What fuzzing keeps covering: each function and operator once at every step up to 512, the
// cheaper ones above it, arithmetic at the highest steps, and precisions the object refuses.
void cheap_units_are_kept() {
    const std::vector<std::string> everything = {"sin(x)",  "cos(x)",  "tan(x)",  "asin(x)", "acos(x)",
                                                 "atan(x)", "log(x)",  "sqrt(x)", "exp(x)",  "abs(x)",
                                                 "sign(x)", "x^y",     "x/y",     "x*y",     "x+y"};
    struct Case {
        std::string what;
        Unit unit;
        unsigned int precision, new_precision;
    };
    std::vector<Case> cases;
    for (unsigned int step : kPrecisions) {
        if (step > 512) break;
        for (const auto& text : everything) {
            cases.push_back({text + " at " + std::to_string(step), unit_of(kDoubleValue, text), step, step});
            cases.push_back({text + " changed to " + std::to_string(step),
                             unit_of(kSetPrecision, text), 16, step});
        }
    }
    for (const std::string text : {"sqrt(x)", "abs(x)", "x/y", "x*y+x-y"})
        cases.push_back({text + " at 8192", unit_of(kValue, text), 8192, 16});
    for (const std::string text : {"sin(x)", "cos(x)", "tan(x)", "exp(x)"})
        cases.push_back({text + " at 1024", unit_of(kDoubleValue, text), 1024, 16});
    for (const std::string text : {"1/3+2*7", "(1+i)/(2-i)", "e*e/3"}) {
        cases.push_back({text + " asked twice at 8192", unit_of(kValue, text), 8192, 16});
        cases.push_back({text + ", all requests, at 2048", unit_of(kAll, text, 2, "\xed"), 2048, 2048});
    }
    cases.push_back({"refused precision", unit_of(kAll, nested("asin", 50)), 8193, 8193});
    cases.push_back({"refused change", unit_of(kSetPrecision, "exp(x)"), 512, 0xFFFFFFFFu});
    for (const auto& c : cases) {
        const Plan plan = affordable(c.unit, c.precision, c.new_precision);
        CHECK_EQ(plan.request, c.unit.request, c.what);
        CHECK_EQ(plan.precision, c.precision, c.what);
        CHECK_EQ(plan.new_precision, c.new_precision, c.what);
    }
}

// A complex part near 1e99999 in fixed notation prints all its digits, about a second each at any
// step: units that can make one only parse.
void huge_fixed_values_only_parse() {
    struct Case {
        std::vector<std::string> texts;
        bool huge;
    };
    const std::vector<Case> cases = {
        {{"1e99999+i"}, true},        {{"x+i", "", "1E+99999"}, true}, {{"2*I"}, true},
        {{"Exp(x)+i"}, true},         {{"x^y", "i"}, true},            {{"x/y+1e99999"}, false},
        {{"1e9999+i", "", "1e-99"}, false}, {{"sin(x)+cos(i)-1"}, false},
    };
    for (const auto& c : cases) CHECK_EQ(may_print_huge(c.texts, 'i'), c.huge, c.texts[0]);
    Unit unit = unit_of(kValue, "1e99999+i", 0);
    unit.huge_fixed = true;
    CHECK_EQ(affordable(unit, 16, 16).request, int(kVariables), "huge in fixed notation");
}

}  // namespace

int main() {
    counts_calls_generously();
    dear_units_are_lowered();
    cheap_units_are_kept();
    huge_fixed_values_only_parse();
    return report("fuzz_cost_tests");
}
