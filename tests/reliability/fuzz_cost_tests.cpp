// The fuzz target's cost guard: what it counts in a text, which units it lowers and which it keeps.
#include <array>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "check.hpp"
#include "fuzz_cost.hpp"
#include "main/velmora.hpp"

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
             const std::string& argument = "", bool fixed = false) {
    return Unit{request, shape_of(expression, 'i', false), shape_of(argument, 'i', false), values, fixed};
}

// What the evaluators' own tables call, by operation: a node runs when its name is found among the
// functions of its arity.
template <class Evaluator>
std::array<std::size_t, kOperations> called_by(const Evaluator& root) {
    std::array<std::size_t, kOperations> calls{};
    std::vector<const Evaluator*> pending{&root};
    while (!pending.empty()) {
        const Evaluator* node = pending.back();
        pending.pop_back();
        if (node->kind != 'f') continue;
        const bool two = node->right_child != nullptr;
        const bool found = two ? Evaluator::functionsTwoArgs.count(node->id) > 0
                               : Evaluator::functionsOneArg.count(node->id) > 0;
        for (const Column& column : kColumns)
            if (found && node->id == column.name) ++calls[column.operation];
        pending.push_back(node->left_child);
        if (two) pending.push_back(node->right_child);
    }
    return calls;
}

template <class Evaluator>
std::size_t literals_of(const Evaluator& root) {
    std::size_t literals = 0;
    std::vector<const Evaluator*> pending{&root};
    while (!pending.empty()) {
        const Evaluator* node = pending.back();
        pending.pop_back();
        // The tests' texts hold no literal 0: a 0 node is a leading sign's, which reads nothing.
        if (node->kind == 'n' && node->id != "0") ++literals;
        if (node->left_child != nullptr) pending.push_back(node->left_child);
        if (node->right_child != nullptr) pending.push_back(node->right_child);
    }
    return literals;
}

// The guard's columns name exactly the operations the evaluators have, each with its arity.
void columns_are_the_evaluators_operations() {
    using Real = velmora::tarvik<velmora::real_number<16>>;
    using Complex = velmora::tarvik_complex<velmora::complex_number<16>>;
    std::set<std::pair<std::string, bool>> evaluators, columns;
    for (const auto& [name, f] : Real::functionsTwoArgs) evaluators.insert({name, true});
    for (const auto& [name, f] : Complex::functionsTwoArgs) evaluators.insert({name, true});
    for (const auto& [name, f] : Real::functionsOneArg) evaluators.insert({name, false});
    for (const auto& [name, f] : Complex::functionsOneArg) evaluators.insert({name, false});
    for (const Column& column : kColumns) columns.insert({column.name, column.two_operands});
    CHECK_EQ(columns == evaluators, true, "columns and the evaluators' tables");
}

// The guard reads a text as the object does: the same preparation, the same parser. Each text's
// calls and literals are checked against what it should call, and against the tree the real or
// complex evaluator builds from the object's own text.
void reads_texts_as_the_object_does() {
    struct Case {
        std::string text;
        bool case_insensitive;
        std::vector<std::pair<Operation, std::size_t>> calls;
        std::size_t literals;
    };
    const std::vector<Case> cases = {
        {"l og(x)", false, {{kLog, 1}}, 0},                          // a blank inside a name
        {"s\tin(x)+c\nos(y)-t\ran(x)*ab\vs(y)", false, {{kSin, 1}, {kCos, 1}, {kTan, 1}, {kAbs, 1}}, 0},
        {"a s i n(x)", false, {{kAsin, 1}, {kSin, 0}}, 0},          // not also sin
        {"co s(x)+ex p(y)", false, {{kCos, 1}, {kExp, 1}}, 0},      // two valid names, joined
        {"SIN(x)+Asin(y)", true, {{kSin, 1}, {kAsin, 1}}, 0},
        {"SIN(x)+Asin(y)", false, {{kSin, 0}, {kAsin, 0}}, 0},      // not functions when case counts
        {"xsinx+exp+sinh(x)+sin x(y)", false, {{kSin, 0}, {kExp, 0}}, 0},  // names inside longer names
        {"sin(x,y)", false, {{kSin, 0}}, 0},                        // two operands: not found
        {"tan(atan(x))+atan(y)", false, {{kTan, 1}, {kAtan, 2}, {kArithmetic, 1}}, 0},
        {"x^y^2/3*4/5", false, {{kPower, 2}, {kDivide, 2}, {kMultiply, 1}}, 4},
        {"a|b&c=d>e<f+g-h", false, {{kArithmetic, 7}}, 0},
        {"-sign(x)", false, {{kArithmetic, 2}}, 0},                 // a leading sign subtracts
        {"5e 99999+i", false, {{kArithmetic, 1}}, 2},               // a blank inside an exponent
        {"1 2.5e-3 *x+p i", false, {{kMultiply, 1}}, 2},            // and inside a number, and pi
        {"x1+2.5e3-.5*pi+PI", true, {{kArithmetic, 3}, {kMultiply, 1}}, 4},
        {"x1+2.5e3-.5*pi+PI", false, {{kArithmetic, 3}, {kMultiply, 1}}, 3},
        {"exp(I)*EXP(x)", true, {{kExp, 2}, {kMultiply, 1}}, 1},    // complex: the unit is read
    };
    for (const auto& c : cases) {
        const Shape shape = shape_of(c.text, 'i', c.case_insensitive);
        for (const auto& [operation, count] : c.calls) CHECK_EQ(shape.calls[operation], count, c.text);
        CHECK_EQ(shape.literals, c.literals, c.text + ": literals");
        const velmora::PreparedExpression prepared = velmora::prepare_expression(c.text, 'i', c.case_insensitive);
        CHECK_EQ(shape.is_complex, prepared.is_complex, c.text + ": complex");
        if (prepared.is_complex) {
            const velmora::tarvik_complex<velmora::complex_number<16>> tree(prepared.text, 'i');
            CHECK_EQ(shape.calls == called_by(tree), true, c.text + ": calls as the complex parser");
            CHECK_EQ(shape.literals, literals_of(tree), c.text + ": literals as the complex parser");
        } else {
            const velmora::tarvik<velmora::real_number<16>> tree(prepared.text);
            CHECK_EQ(shape.calls == called_by(tree), true, c.text + ": calls as the real parser");
            CHECK_EQ(shape.literals, literals_of(tree), c.text + ": literals as the real parser");
        }
    }
    // Texts the object refuses: nothing runs, but what was read before a refusal is paid for.
    const Shape unbalanced = shape_of("sin(x", 'i', false);
    CHECK_EQ(unbalanced.calls[kSin], std::size_t(0), "unbalanced");
    const Shape half_way = shape_of("1+2+3+$+exp(4)", 'i', false);
    CHECK_EQ(half_way.literals, std::size_t(3), "refused half-way");
    CHECK_EQ(half_way.calls[kExp], std::size_t(0), "refused half-way");
    const Shape comparison = shape_of("exp(1+i)>2", 'i', false);
    CHECK_EQ(comparison.literals, std::size_t(0), "comparison in complex");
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
        // A blank inside the name: 65-76 s at step 2048.
        {"l og(x) at 2048", unit_of(kValue, "l og(x)"), 2048, 16},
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
        CHECK_EQ(cost_ms(Unit{plan.request, c.unit.expression, c.unit.argument, c.unit.values, c.unit.fixed},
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

// Fixed notation: a complex object's results are first asked in scientific notation, which doubles
// what its evaluations cost, and a part with a huge exponent is not printed in full.
void fixed_complex_results_are_measured() {
    CHECK_EQ(cost_ms(unit_of(kAll, "exp(x)+i", 2, "\xea", true), 512, 512) >
                 1.9 * cost_ms(unit_of(kAll, "exp(x)+i", 2, "\xea"), 512, 512),
             true, "fixed complex evaluations priced twice");
    CHECK_EQ(cost_ms(unit_of(kAll, "exp(x)", 2, "\xea", true), 512, 512),
             cost_ms(unit_of(kAll, "exp(x)", 2, "\xea"), 512, 512), "real results printed once");
    CHECK_EQ(cost_ms(unit_of(kSetExpression, "x", 2, "exp(x)+i", true), 512, 512) >
                 cost_ms(unit_of(kSetExpression, "x", 2, "exp(x)+i"), 512, 512),
             true, "a complex new expression");
    struct Case {
        std::string text;
        bool huge;
    };
    const std::vector<Case> cases = {
        {"1.5e+99999+i*(2.0e+00)", true},    {"(1.0e+1001,2.0e+00)", true}, {"2.0e+00+i*(-4.2e+5000)", true},
        {"1.0e+1000+i*(1.0e-99999)", false}, {"(inf,nan)", false},          {"-1.0e+999", false},
        {"1.0e+100000000000000000000000", true},
    };
    for (const auto& c : cases) CHECK_EQ(prints_huge(c.text), c.huge, c.text);
}

}  // namespace

int main() {
    columns_are_the_evaluators_operations();
    reads_texts_as_the_object_does();
    dear_units_are_lowered();
    cheap_units_are_kept();
    fixed_complex_results_are_measured();
    return report("fuzz_cost_tests");
}
