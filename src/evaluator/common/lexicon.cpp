/*
 * Classifies characters and texts for the parser without regular expressions. A 256-entry table of
 * bit flags, one bit per character class, is built on first use, and each character predicate
 * tests one or two of its bits. is_number_literal walks the text once from the left, and
 * check_variable_name combines the start and character tests to reject a leaf name.
 */
#include "evaluator/common/lexicon.hpp"

#include <array>
#include <stdexcept>

#include "evaluator/common/parser_constants.hpp"
#include "messages.hpp"

namespace velmora::lexicon {
namespace {

// Each class is its own bit, so one character can carry several; for example '+' is an operation,
// a number symbol and a wrong variable character.
enum CharClass : unsigned char {
    kOperationClass = 1,
    kParenthesisClass = 2,
    kNumberSymbolClass = 4,
    kForbiddenStartClass = 8,
    kWrongVariableClass = 16,
};

std::array<unsigned char, 256> build_classes() {
    std::array<unsigned char, 256> classes{};
    // OR-ing rather than assigning keeps the classes an earlier mark already gave the same
    // character.
    auto mark = [&classes](const std::string& chars, unsigned char cls) {
        for (char c : chars) classes[static_cast<unsigned char>(c)] |= cls;
    };
    mark(kOperations, kOperationClass);
    mark("()", kParenthesisClass);
    mark(kNumberSymbols, kNumberSymbolClass);
    mark(kForbiddenStartVariableSymbols, kForbiddenStartClass);
    mark("()[]{}~!@#$%\\?,;`'\"|&=><+*/^-", kWrongVariableClass);
    return classes;
}

// The cast to unsigned char maps negative chars to 128..255, so every char indexes inside the
// table.
bool has_class(char c, unsigned char cls) {
    // A function-local static, so the table is built once, on the first call of any predicate.
    static const std::array<unsigned char, 256> classes = build_classes();
    return (classes[static_cast<unsigned char>(c)] & cls) != 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Traces: "1." passes (one integer digit, point, no fraction digits), "+.5e-3" passes, "." fails
// with no digit on either side, "1e" fails with no exponent digit, and "1x" fails because the scan
// stops before the end.
bool is_number_literal(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t integer_digits = 0;
    while (i < n && is_digit(text[i])) ++i, ++integer_digits;
    if (i < n && text[i] == '.') {
        ++i;
        std::size_t fraction_digits = 0;
        while (i < n && is_digit(text[i])) ++i, ++fraction_digits;
        if (integer_digits == 0 && fraction_digits == 0) return false;
    } else if (integer_digits == 0) {
        return false;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < n && is_digit(text[i])) ++i, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    return i == n;
}

bool is_wrong_variable_character(char c) { return has_class(c, kWrongVariableClass); }
bool is_operation(char c) { return has_class(c, kOperationClass); }
bool is_operation_or_parenthesis(char c) { return has_class(c, kOperationClass | kParenthesisClass); }
bool is_number_symbol(char c) { return has_class(c, kNumberSymbolClass); }
bool is_forbidden_variable_start(char c) { return has_class(c, kForbiddenStartClass); }

void check_variable_name(const std::string& name) {
    // The first-character check runs first, so "1a|b" reports only its leading digit, not the '|'.
    if (!name.empty() && is_forbidden_variable_start(name[0])) {
        throw std::invalid_argument(messages::format_message(
            messages::kForbiddenFirstCharacter, {name, std::string(1, name[0])}));
    }
    std::string found;
    // Every occurrence is listed in text order, duplicates included; "a,b,c" yields ", , ,".
    for (char c : name) {
        if (!is_wrong_variable_character(c)) continue;
        if (!found.empty()) found += ", ";
        found += c;
    }
    if (!found.empty()) {
        throw std::invalid_argument(
            messages::format_message(messages::kForbiddenCharacters, {name, found}));
    }
}

}  // namespace velmora::lexicon
