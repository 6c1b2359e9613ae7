// libFuzzer target over velmora::Velmora, without Python.
//
// Input layout (make_corpus.py writes the seeds in it):
//   byte 0  request: 0 value (text values), 1 value (double values), 2 derivative, 3 variables,
//           4 copy, 5 set_precision, 6 set_expression, 7 all of them in turn
//   byte 1  precision selector (see precision_of)
//   byte 2  imaginary unit; 0 stands for 'i'
//   byte 3  bit 0 case-insensitive, bits 1-3 digits choice, bits 4-6 format choice
//   then fields separated by '\0': the expression, an argument (derivative variable, new
//   expression, or new precision selector as its first byte), then "name=value" pairs.
// A unit too costly for its steps runs at lower ones (fuzz_cost.hpp).
//
// Besides crashes and sanitizer reports, the target aborts on broken invariants: an internal
// error message, a non-std exception, a failed change that alters the object, a copy that
// differs from its source, or a result that differs when asked twice.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <ios>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "fuzz_cost.hpp"
#include "main/expression_text.hpp"
#include "main/velmora.hpp"
#include "messages.hpp"

using velmora::Velmora;

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "INVARIANT BROKEN: %s: %s\n", what, detail.c_str());
    std::abort();
}

// Outcome of one request: its result text or "!" and the exception text; anything the module's
// callers are not expected to see aborts.
template <class F>
std::string outcome(F&& request) {
    try {
        return request();
    } catch (const std::exception& e) {
        const std::string text = e.what();
        // These two only arise from an internal inconsistency.
        if (text == velmora::messages::kNoEvaluator || text.rfind("Unknown error during", 0) == 0)
            fail("internal error", text);
        return std::string("!") + text;
    } catch (...) {
        fail("non-std exception", "");
    }
}

constexpr long kDigitChoices[] = {0, 1, 6, 17, 40, 200, -1, velmora::kMaxDigits + 1};
constexpr unsigned int kFormatChoices[] = {
    0u,
    static_cast<unsigned int>(std::ios_base::fixed),
    static_cast<unsigned int>(std::ios_base::scientific),
    static_cast<unsigned int>(std::ios_base::fixed | std::ios_base::scientific),
    static_cast<unsigned int>(std::ios_base::showpos | std::ios_base::showpoint),
    static_cast<unsigned int>(std::ios_base::uppercase | std::ios_base::scientific),
    static_cast<unsigned int>(std::ios_base::internal | std::ios_base::left),
    ~0u,
};

// Mostly the six lowest steps; 0xE0..0xFC the higher ones; the rest odd requests.
unsigned int precision_of(std::uint8_t selector) {
    if (selector == 0xFF) return velmora::kPrecisions[velmora::kPrecisionsLength - 1] + 1;
    if (selector == 0xFE) return 0;
    if (selector == 0xFD) return 0xFFFFFFFFu;
    std::size_t index = selector >= 0xE0 ? 6 + (selector - 0xE0) % (velmora::kPrecisionsLength - 6)
                                         : selector % 6;
    // An odd selector asks for one digit less, which still selects the same step.
    return velmora::kPrecisions[index] - (selector & 1u);
}

std::string joined(const std::unordered_set<std::string>& names) {
    std::vector<std::string> sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    std::string text;
    for (const auto& name : sorted) text += name + ",";
    return text;
}

struct Request {
    char imaginary_unit;
    bool case_insensitive;
    std::map<std::string, std::string> text_values;
    std::map<std::string, double> double_values;
    std::string argument;
    long digits;
    unsigned int format;
    unsigned int new_precision;  // for set_precision, already within the cost guard's budget
};

// A request's result text. A complex object's result in fixed notation is asked in scientific
// notation first: a part with a huge exponent would take seconds to print in full, so that text
// stands for it (fuzz_cost.hpp prices the second evaluation).
template <class Ask>
std::string printed(const Velmora& object, const Request& r, Ask ask) {
    if (r.format != std::ios_base::fixed ||
        !velmora::prepare_expression(object.get_expression(), r.imaginary_unit, r.case_insensitive).is_complex)
        return outcome([&] { return ask(r.format); });
    const std::string scientific = outcome([&] { return ask(std::ios_base::scientific); });
    if (scientific.rfind("!", 0) == 0 || fuzz_cost::prints_huge(scientific)) return scientific;
    return outcome([&] { return ask(r.format); });
}

std::string value_of(const Velmora& object, const Request& r) {
    return printed(object, r, [&](unsigned int format) { return object.get(r.text_values, r.digits, format); });
}

std::string state_of(const Velmora& object) {
    return std::to_string(object.get_precision()) + "|" + object.get_expression();
}

void check_twice(const std::string& first, const std::string& second, const char* what) {
    if (first != second) fail(what, first + " <> " + second);
}

void run(Velmora& object, int request, const Request& r) {
    switch (request) {
        case 0:
            check_twice(value_of(object, r), value_of(object, r), "value not repeatable");
            break;
        case 1:
            printed(object, r, [&](unsigned int format) { return object.get(r.double_values, r.digits, format); });
            break;
        case 2: {
            auto derivative = [&] {
                return printed(object, r, [&](unsigned int format) {
                    return object.get_derivative(r.argument, r.text_values, r.digits, format);
                });
            };
            check_twice(derivative(), derivative(), "derivative not repeatable");
            break;
        }
        case 3:
            check_twice(joined(object.variables()), joined(object.variables()), "variables");
            break;
        case 4: {
            const std::string value = value_of(object, r);
            const std::string names = joined(object.variables());
            std::unique_ptr<Velmora> copy(object.copy());
            check_twice(state_of(object), state_of(*copy), "copy state");
            check_twice(value, value_of(*copy, r), "copy value");
            check_twice(names, joined(copy->variables()), "copy variables");
            // The copy must not share the tree: it stays usable once its source changed.
            outcome([&] {
                object.set_expression("1");
                return std::string();
            });
            check_twice(value, value_of(*copy, r), "copy after source change");
            break;
        }
        case 5:
        case 6: {
            const std::string before_state = state_of(object);
            const std::string before_value = value_of(object, r);
            const std::string result = outcome([&] {
                if (request == 5) {
                    object.set_precision(r.new_precision);
                } else {
                    object.set_expression(r.argument);
                }
                return std::string();
            });
            if (!result.empty()) {
                // A refused change leaves the object as it was.
                check_twice(before_state, state_of(object), "state after failed change");
                check_twice(before_value, value_of(object, r), "value after failed change");
            } else {
                value_of(object, r);
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const int request = data[0] % 8;
    const char unit = data[2] == 0 ? 'i' : static_cast<char>(data[2]);
    const bool case_insensitive = data[3] & 1u;
    Request r;
    r.imaginary_unit = unit;
    r.case_insensitive = case_insensitive;
    r.digits = kDigitChoices[(data[3] >> 1) & 7u];
    r.format = kFormatChoices[(data[3] >> 4) & 7u];

    std::vector<std::string> fields;
    const char* begin = reinterpret_cast<const char*>(data) + 4;
    const char* end = reinterpret_cast<const char*>(data) + size;
    for (const char* p = begin;; ++p) {
        if (p == end || *p == '\0') {
            fields.emplace_back(begin, p);
            if (p == end) break;
            begin = p + 1;
        }
    }
    const std::string expression = fields[0];
    if (fields.size() > 1) r.argument = fields[1];
    for (std::size_t k = 2; k < fields.size(); ++k) {
        const std::size_t equals = fields[k].find('=');
        const std::string name = fields[k].substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : fields[k].substr(equals + 1);
        r.text_values[name] = value;
        // strtod also yields infinities, NaNs, subnormals and hexadecimal values.
        r.double_values[name] = std::strtod(value.c_str(), nullptr);
    }

    // The argument's first byte selects set_precision's precision.
    const std::uint8_t selector = r.argument.empty() ? 0 : r.argument[0];
    const fuzz_cost::Unit work{request, fuzz_cost::shape_of(expression, unit, case_insensitive),
                               fuzz_cost::shape_of(r.argument, unit, case_insensitive),
                               r.text_values.size(), r.format == std::ios_base::fixed};
    const fuzz_cost::Plan plan =
        fuzz_cost::affordable(work, precision_of(data[1]), precision_of(selector));
    r.new_precision = plan.new_precision;
    const unsigned int precision = plan.precision;

    std::unique_ptr<Velmora> object;
    outcome([&] {
        object = std::make_unique<Velmora>(expression, precision, unit, case_insensitive);
        return std::string();
    });
    if (!object) return 0;

    if (plan.request == 7) {
        for (int each : {3, 0, 1, 2, 4, 5, 6}) run(*object, each, r);
    } else {
        run(*object, plan.request, r);
    }
    return 0;
}
