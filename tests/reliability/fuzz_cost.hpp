#pragma once

// The fuzz target's cost guard. The number library's transcendental functions take seconds at a
// thousand digits in the sanitizer build, so a unit is priced by the work it asks for: the calls,
// powers and divisions in its texts (read by the object's own preparation and parser), the values
// read for each evaluation, and how often its request evaluates them. A unit over the budget runs
// at lower steps. bench/fuzz_cost.py times the dearest units this admits.
#include <array>
#include <cstddef>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "evaluator/common/expression_parser.hpp"
#include "evaluator/common/lexicon.hpp"
#include "evaluator/common/tree_ownership.hpp"
#include "main/expression_text.hpp"
#include "main/precision_steps.hpp"

namespace fuzz_cost {

using velmora::kPrecisions;
using velmora::kPrecisionsLength;
inline constexpr std::size_t kNoStep = kPrecisionsLength;

// What a unit may cost, in the milliseconds of the table below. Units take up to a fifth more on
// a quiet machine and up to half more beside another heavy process, so none should take 2 s: well
// under the slow-unit report and the timeout that scripts/reliability.sh gives libFuzzer.
inline constexpr double kBudgetMs = 1200;

// kEvaluation is one walk of a tree with its result text; kArithmetic every other operator.
enum Operation : std::size_t {
    kEvaluation, kArithmetic, kMultiply, kDivide, kPower, kSin, kCos, kTan,
    kAsin, kAcos, kAtan, kLog, kSqrt, kExp, kAbs, kOperations
};

// Milliseconds in the sanitizer build under libFuzzer, whose comparison tracing slows the number
// library about fourfold: the larger of the real and the complex evaluator, at the dearest of
// several full-precision arguments (nested calls get nothing shorter), each call after the first
// in a process; never less than at a lower step.
struct StepCosts {
    unsigned int step;
    double text_value;    // reading a value text, or a literal or pi when parsing
    double double_value;  // converting a double value
    double value[kOperations];       // one call within a value
    double derivative[kOperations];  // one call within a derivative: its rule, and its products
                                     // with full-precision operand derivatives
    double first[kOperations];       // once per process and step: the library's caches
};

// Not measured: one call alone takes longer than the budget.
inline constexpr double kNever = 1e9;

// Columns of value, derivative and first: evaluation, arithmetic, *, /, ^, sin, cos, tan, asin,
// acos, atan, log, sqrt, exp, abs.
// clang-format off
inline constexpr StepCosts kCosts[] = {
    {16, 0.10, 0.10,
     {0.01, 0.01, 0.01, 0.01, 0.21, 0.083, 0.082, 0.24, 0.17, 0.18, 0.15, 0.18, 0.014, 0.059, 0.01},
     {0.01, 0.025, 0.030, 0.057, 0.82, 0.24, 0.24, 0.39, 0.33, 0.31, 0.33, 0.27, 0.057, 0.092, 0.011},
     {1.4, 2.0, 2.5, 1.7, 2.3, 1.6, 2.0, 1.9, 2.0, 2.1, 2.2, 5.6, 1.9, 2.1, 2.7}},
    {24, 0.10, 0.10,
     {0.50, 0.01, 0.01, 0.019, 0.51, 0.14, 0.25, 0.31, 0.22, 0.38, 0.41, 0.46, 0.035, 0.29, 0.01},
     {0.50, 0.025, 0.035, 0.093, 2.1, 0.27, 0.42, 0.63, 0.38, 0.56, 0.76, 0.48, 0.11, 0.30, 0.016},
     {1.7, 2.0, 2.5, 2.0, 2.3, 1.6, 2.7, 1.9, 2.0, 2.1, 2.2, 5.6, 1.9, 6.3, 2.7}},
    {32, 0.25, 0.20,
     {0.50, 0.01, 0.01, 0.019, 0.82, 0.29, 0.33, 0.37, 0.59, 0.64, 0.94, 0.75, 0.095, 0.29, 0.01},
     {0.50, 0.025, 0.035, 0.093, 3.3, 0.48, 0.52, 0.87, 0.84, 1.2, 1.1, 1.4, 0.11, 0.33, 0.017},
     {1.7, 2.0, 2.5, 2.0, 2.3, 2.2, 2.7, 1.9, 3.0, 2.3, 2.2, 5.6, 4.8, 6.3, 2.7}},
    {48, 0.25, 0.20,
     {0.50, 0.01, 0.01, 0.025, 1.8, 0.32, 0.58, 0.60, 1.2, 1.3, 1.1, 1.7, 0.095, 0.58, 0.020},
     {0.50, 0.025, 0.035, 0.11, 7.0, 0.90, 1.1, 1.4, 2.2, 2.1, 1.9, 3.0, 0.15, 0.59, 0.028},
     {1.8, 2.1, 2.5, 2.0, 2.3, 2.4, 3.0, 2.4, 3.0, 2.3, 3.1, 5.6, 4.8, 6.3, 6.1}},
    {64, 0.25, 0.20,
     {0.50, 0.01, 0.013, 0.030, 3.0, 0.46, 0.79, 0.95, 2.7, 3.2, 2.5, 2.8, 0.095, 0.74, 0.020},
     {0.50, 0.029, 0.047, 0.14, 12, 1.3, 2.0, 1.8, 4.6, 3.9, 4.4, 3.0, 0.20, 0.82, 0.028},
     {2.4, 2.7, 2.5, 2.2, 3.8, 2.4, 3.0, 2.4, 3.0, 2.3, 4.3, 5.6, 4.8, 6.3, 6.1}},
    {96, 0.25, 0.20,
     {0.50, 0.012, 0.016, 0.046, 8.7, 1.2, 1.7, 2.4, 5.7, 7.1, 6.9, 8.1, 0.12, 0.74, 0.023},
     {0.50, 0.040, 0.060, 0.20, 35, 2.1, 2.3, 4.7, 11, 9.1, 12, 8.3, 0.32, 0.98, 0.039},
     {2.4, 3.0, 2.5, 2.2, 3.8, 2.8, 3.6, 2.4, 7.3, 2.5, 5.4, 5.6, 4.8, 6.3, 6.1}},
    {128, 0.25, 0.40,
     {0.50, 0.012, 0.016, 0.059, 19, 2.6, 2.5, 3.7, 21, 13, 13, 18, 0.19, 1.6, 0.090},
     {0.50, 0.040, 0.060, 0.23, 73, 3.4, 3.9, 8.3, 26, 20, 23, 18, 0.32, 1.9, 0.11},
     {2.4, 3.0, 2.5, 2.3, 5.3, 3.1, 3.6, 6.9, 11, 11, 12, 5.6, 4.8, 6.3, 6.1}},
    {192, 0.25, 0.50,
     {0.50, 0.012, 0.024, 0.14, 51, 5.9, 4.7, 8.9, 33, 35, 73, 48, 0.23, 2.7, 0.090},
     {0.50, 0.040, 0.079, 0.48, 220, 12, 14, 14, 61, 54, 73, 65, 0.66, 4.8, 0.11},
     {2.4, 3.0, 2.5, 2.4, 42, 3.1, 3.6, 6.9, 11, 32, 12, 21, 4.8, 6.3, 6.1}},
    {256, 0.35, 0.60,
     {0.50, 0.012, 0.042, 0.31, 91, 13, 12, 16, 72, 74, 73, 86, 0.54, 5.0, 0.090},
     {0.50, 0.063, 0.14, 1.1, 360, 16, 25, 48, 140, 140, 110, 91, 0.82, 14, 0.11},
     {2.4, 3.5, 2.5, 2.4, 42, 14, 5.0, 14, 11, 71, 28, 21, 4.8, 6.3, 6.1}},
    {384, 0.50, 1.2,
     {0.50, 0.015, 0.073, 0.63, 330, 28, 28, 48, 230, 250, 320, 330, 0.89, 14, 0.22},
     {0.50, 0.11, 0.24, 2.2, 1400, 91, 50, 75, 430, 320, 320, 450, 3.7, 32, 0.29},
     {3.8, 3.5, 2.6, 2.4, 64, 45, 67, 91, 90, 71, 140, 73, 4.8, 14, 46}},
    {512, 0.90, 2.1,
     {1.0, 0.023, 0.13, 1.00, 670, 65, 45, 93, 680, 500, 540, 590, 0.95, 39, 0.22},
     {1.0, 0.17, 0.40, 3.4, 2600, 170, 170, 160, 680, 550, 940, 600, 3.7, 120, 0.34},
     {3.8, 3.5, 3.4, 2.8, 330, 120, 120, 190, 90, 450, 380, 97, 6.4, 24, 46}},
    {768, 1.3, 4.6,
     {1.0, 0.023, 0.30, 1.6, 2500, 310, 220, 370, 1900, 2300, 1700, 2300, 3.1, 190, 0.32},
     {1.0, 0.34, 0.91, 5.6, 9800, 450, 430, 730, 1900, 2300, 2100, 2300, 9.6, 320, 0.61},
     {4.1, 4.2, 4.0, 3.7, 330, 120, 150, 190, 800, 1200, 380, 230, 6.4, 24, 46}},
    {1024, 2.0, 6.7,
     {1.0, 0.023, 0.48, 2.0, 4400, 520, 340, 510, 3400, kNever, 3400, 4300, 3.2, 190, 0.79},
     {1.0, 0.52, 1.5, 7.2, 18000, 1300, 860, 1600, kNever, kNever, 4600, kNever, 11, 550, 1.3},
     {5.6, 4.9, 5.5, 5.6, 330, 120, 360, 490, kNever, kNever, 530, kNever, 10.0, 170, 46}},
    {2048, 5.9, 20,
     {2.5, 0.040, 1.6, 5.6, kNever, 2900, 2800, 2900, kNever, kNever, kNever, kNever, 9.5, 1200, 1.7},
     {2.5, 1.7, 4.7, 22, kNever, 5600, 4800, 8300, kNever, kNever, kNever, kNever, 39, 2400, 3.2},
     {7.2, 14, 12, 14, kNever, 1200, 1500, 3700, kNever, kNever, kNever, kNever, 10.0, 9300, 46}},
    {3072, 11, 41,
     {11, 0.16, 2.2, 13, kNever, kNever, kNever, kNever, kNever, kNever, kNever, kNever, 22, kNever, 4.4},
     {11, 2.6, 6.8, 45, kNever, kNever, kNever, kNever, kNever, kNever, kNever, kNever, 58, kNever, 6.6},
     {24, 15, 25, 18, kNever, kNever, kNever, kNever, kNever, kNever, kNever, kNever, 36, kNever, 46}},
    {4096, 15, 65,
     {11, 0.16, 4.3, 31, kNever, kNever, kNever, kNever, kNever, kNever, kNever, kNever, 28, kNever, 7.6},
     {11, 4.4, 13, 110, kNever, kNever, kNever, kNever, kNever, kNever, kNever, kNever, 150, kNever, 12},
     {24, 32, 32, 18, kNever, kNever, kNever, kNever, kNever, kNever, kNever, kNever, 36, kNever, 46}},
    {6144, 24, 110,
     {18, 0.41, 6.9, 41, kNever, kNever, kNever, kNever, kNever, kNever, kNever, kNever, 65, kNever, 18},
     {18, 7.7, 21, 170, kNever, kNever, kNever, kNever, kNever, kNever, kNever, kNever, 210, kNever, 25},
     {37, 74, 78, 100, kNever, kNever, kNever, kNever, kNever, kNever, kNever, kNever, 110, kNever, 48}},
    {8192, 41, 180,
     {51, 0.41, 11, 91, kNever, kNever, kNever, kNever, kNever, kNever, kNever, kNever, 83, kNever, 19},
     {51, 11, 33, 310, kNever, kNever, kNever, kNever, kNever, kNever, kNever, kNever, 380, kNever, 30},
     {120, 74, 78, 140, kNever, kNever, kNever, kNever, kNever, kNever, kNever, kNever, 160, kNever, 81}},
};
// clang-format on
constexpr bool rows_follow_steps() {
    if (sizeof(kCosts) / sizeof(kCosts[0]) != kPrecisionsLength) return false;
    for (std::size_t k = 0; k < kPrecisionsLength; ++k)
        if (kCosts[k].step != kPrecisions[k]) return false;
    return true;
}
static_assert(rows_follow_steps(), "one row per step, in order");

// Calls and literals of an expression text, as the object reads it.
struct Shape {
    std::array<std::size_t, kOperations> calls{};
    std::size_t literals = 0;
    bool is_complex = false;
};

// The price column of every operation the evaluators have, by the name its node holds: the
// operators take two operands, the functions one. Any other name is not found, so nothing runs.
struct Column {
    const char* name;
    Operation operation;
    bool two_operands;
};
inline constexpr Column kColumns[] = {
    {"+", kArithmetic, true}, {"-", kArithmetic, true},  {"|", kArithmetic, true},
    {"&", kArithmetic, true}, {"=", kArithmetic, true},  {">", kArithmetic, true},
    {"<", kArithmetic, true}, {"*", kMultiply, true},    {"/", kDivide, true},
    {"^", kPower, true},      {"sin", kSin, false},      {"cos", kCos, false},
    {"tan", kTan, false},     {"asin", kAsin, false},    {"acos", kAcos, false},
    {"atan", kAtan, false},   {"log", kLog, false},      {"sqrt", kSqrt, false},
    {"exp", kExp, false},     {"abs", kAbs, false},      {"sign", kArithmetic, false},
};

// A node of the parser's own tree, without numbers: the text is read exactly as the object reads
// it, at no step's cost. Literals are counted as the parser reads them, so a text it refuses
// half-way still pays for what was read before.
struct ShapeNode {
    char kind = 'e';
    std::string id;
    ShapeNode* left_child = nullptr;
    ShapeNode* right_child = nullptr;
    char imaginary_unit;  // 0 in a real expression
    std::size_t* literals;

    ShapeNode(char unit, std::size_t* read) : imaginary_unit(unit), literals(read) {}
    ShapeNode(const ShapeNode&) = delete;
    ShapeNode& operator=(const ShapeNode&) = delete;
    ~ShapeNode() { velmora::release_children(*this); }

    ShapeNode* new_child() const { return new ShapeNode(imaginary_unit, literals); }
    void finish_zero() {
        kind = 'n';
        id = "0";
    }
    // As the evaluators finish an atom: pi, the imaginary unit and numbers are read, anything
    // else must be a valid variable name.
    void finish_atom(std::string text) {
        kind = 'n';
        const bool unit = imaginary_unit != 0 && text.size() == 1 && text[0] == imaginary_unit;
        if (text == "pi" || unit || velmora::lexicon::is_number_literal(text)) {
            ++*literals;
        } else {
            velmora::lexicon::check_variable_name(text);
            kind = 'v';
        }
        id = std::move(text);
    }
};

inline const Column* column_of(const ShapeNode& node) {
    for (const Column& column : kColumns)
        if (node.id == column.name && (node.right_child != nullptr) == column.two_operands) return &column;
    return nullptr;
}

// The object's preparation of the text, then its parser; a text the object refuses costs nothing
// beyond the literals read before the refusal.
inline Shape shape_of(const std::string& text, char unit, bool case_insensitive) {
    Shape shape;
    velmora::PreparedExpression prepared;
    try {
        prepared = velmora::prepare_expression(text, unit, case_insensitive);
    } catch (const std::exception&) {
        return shape;
    }
    shape.is_complex = prepared.is_complex;
    ShapeNode root(prepared.is_complex ? unit : 0, &shape.literals);
    try {
        velmora::parser::parse_expression(root, prepared.text,
                                          prepared.is_complex ? velmora::parser::SignRuns::resume_after_sign
                                                              : velmora::parser::SignRuns::resume_left_of_run);
    } catch (const std::exception&) {
        return shape;
    }
    std::vector<const ShapeNode*> pending{&root};
    while (!pending.empty()) {
        const ShapeNode* node = pending.back();
        pending.pop_back();
        if (node->kind != 'f') continue;
        if (const Column* column = column_of(*node)) ++shape.calls[column->operation];
        if (node->left_child != nullptr) pending.push_back(node->left_child);
        if (node->right_child != nullptr) pending.push_back(node->right_child);
    }
    return shape;
}

// The fuzz target's requests, by the first byte of a unit.
enum Request { kValue, kDoubleValue, kDerivative, kVariables, kCopy, kSetPrecision, kSetExpression, kAll };

struct Unit {
    int request;  // 0 to 7, as the target reads it
    Shape expression;
    Shape argument;  // the new expression of kSetExpression and kAll
    std::size_t values;
    // Asked in fixed notation: the target asks a complex object each result in scientific notation
    // first (see prints_huge), so its evaluations run twice.
    bool fixed = false;
};

// A complex part printed in fixed notation takes about a second per 100,000 digits before the
// point in this build, at every step; one of up to about a thousand digits costs little. Whether a
// result text in scientific notation has a part above that.
inline constexpr long kHugeExponent = 1000;
inline bool prints_huge(const std::string& scientific) {
    for (std::size_t k = 0; k + 1 < scientific.size(); ++k) {
        if (scientific[k] != 'e' || scientific[k + 1] != '+') continue;
        long exponent = 0;
        for (std::size_t j = k + 2; j < scientific.size() && scientific[j] >= '0' && scientific[j] <= '9'; ++j) {
            exponent = exponent * 10 + (scientific[j] - '0');
            if (exponent > kHugeExponent) return true;
        }
    }
    return false;
}

// Index of the step a precision selects, rounded up like the object does; kNoStep above the last.
inline std::size_t step_index(unsigned int precision) {
    std::size_t index = 0;
    while (index < kPrecisionsLength && kPrecisions[index] < precision) ++index;
    return index;
}

// How often a request evaluates its texts, as the target runs it: before the precision changes
// the expression as text values, double values and derivatives, after it the expression again and
// the argument. A refused change counts as a kept value, a refused expression as another.
struct Repeats {
    unsigned int text, doubles, derivatives, text_after, argument;
    bool reparse;  // the new precision parses the expression again
};
inline constexpr Repeats kRepeats[] = {
    {2, 0, 0, 0, 0, false},  // kValue: asked twice
    {0, 1, 0, 0, 0, false},  // kDoubleValue
    {0, 0, 2, 0, 0, false},  // kDerivative: asked twice
    {0, 0, 0, 0, 0, false},  // kVariables
    {3, 0, 0, 0, 0, false},  // kCopy: source, copy, copy after the source changed
    {1, 0, 0, 1, 0, true},   // kSetPrecision
    {2, 0, 0, 0, 1, false},  // kSetExpression
    {6, 1, 2, 3, 1, true},   // kAll: each of the above in turn
};

inline double evaluation_ms(const Shape& shape, const double (&per_call)[kOperations]) {
    double sum = per_call[kEvaluation];
    for (std::size_t op = kArithmetic; op < kOperations; ++op) sum += shape.calls[op] * per_call[op];
    return sum;
}

inline double first_ms(const Shape& shape, const StepCosts& costs) {
    double sum = costs.first[kEvaluation];
    for (std::size_t op = kArithmetic; op < kOperations; ++op)
        if (shape.calls[op] > 0) sum += costs.first[op];
    return sum;
}

// Milliseconds the unit takes when constructed at `precision` and, for kSetPrecision and kAll,
// changed to `new_precision`.
inline double cost_ms(const Unit& unit, unsigned int precision, unsigned int new_precision) {
    const std::size_t before = step_index(precision);
    if (before == kNoStep) return 0;  // the object refuses to be made
    std::size_t after = step_index(new_precision);
    if (after == kNoStep || !kRepeats[unit.request].reparse) after = before;  // refused or not asked
    const Repeats& repeats = kRepeats[unit.request];
    const StepCosts& first = kCosts[before];
    const StepCosts& second = kCosts[after];
    const Shape& e = unit.expression;
    const double values = static_cast<double>(unit.values);
    // Each evaluation of a complex object is asked in scientific notation too.
    const double asks = unit.fixed && (e.is_complex || unit.argument.is_complex) ? 2 : 1;
    double sum = e.literals * first.text_value + first_ms(e, first);
    sum += asks * repeats.text * (evaluation_ms(e, first.value) + values * first.text_value);
    sum += asks * repeats.doubles * (evaluation_ms(e, first.value) + values * first.double_value);
    sum += asks * repeats.derivatives * (evaluation_ms(e, first.derivative) + values * first.text_value);
    if (repeats.reparse) {
        sum += e.literals * second.text_value;
        if (after != before) sum += first_ms(e, second);
    }
    sum += asks * repeats.text_after * (evaluation_ms(e, second.value) + values * second.text_value);
    if (repeats.argument > 0) {
        const Shape& a = unit.argument;
        sum += a.literals * second.text_value + first_ms(a, second);
        sum += asks * repeats.argument * (evaluation_ms(a, second.value) + values * second.text_value);
    }
    return sum;
}

// The request and precisions a unit runs with. Over the budget the costlier precision falls back,
// from the higher steps to one of the six lowest (picked by the precision, as before), then one
// step down at a time; a unit dear even at the lowest step only parses (kVariables).
struct Plan {
    int request;  // 0 to 7, as the target reads it
    unsigned int precision;
    unsigned int new_precision;
};

inline Plan affordable(const Unit& unit, unsigned int precision, unsigned int new_precision) {
    auto lower = [](unsigned int p, std::size_t index) {
        return index >= 6 ? kPrecisions[p % 6] : kPrecisions[index - 1];
    };
    Plan plan{unit.request, precision, new_precision};
    const bool changes = kRepeats[unit.request].reparse;
    while (cost_ms(unit, plan.precision, plan.new_precision) > kBudgetMs) {
        const std::size_t before = step_index(plan.precision);
        const std::size_t after = step_index(plan.new_precision);
        const bool after_lowers = changes && after != kNoStep && after > 0;
        if (after_lowers && (after >= before || before == 0)) {
            plan.new_precision = lower(plan.new_precision, after);
        } else if (before > 0) {
            plan.precision = lower(plan.precision, before);
        } else {
            return Plan{kVariables, plan.precision, plan.new_precision};
        }
    }
    return plan;
}

}  // namespace fuzz_cost
