/*
 * Turns raw expression text into what the parser reads. Empty text and unbalanced brackets are
 * rejected first. Blanks are then stripped and, if asked, the text is lower-cased. Finally it
 * decides whether the expression is complex, refusing comparisons in complex ones.
 */
#include "main/expression_text.hpp"

#include <boost/algorithm/string/erase.hpp>

#include <cctype>
#include <locale>
#include <stdexcept>

#include "main/unit_detection.hpp"
#include "messages.hpp"

namespace velmora {

namespace {

bool brackets_balance(const std::string& expression) {
    long depth = 0;
    for (char c : expression) {
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // A closing bracket with nothing open fails at once, so ")(" is rejected even though
            // the counts match.
            if (depth == 0) return false;
            --depth;
        }
    }
    return depth == 0;
}

}  // namespace

PreparedExpression prepare_expression(const std::string& expression, char imaginary_unit,
                                      bool case_insensitive) {
    if (expression.empty()) throw std::invalid_argument(messages::kEmptyExpression);
    if (!brackets_balance(expression)) throw std::invalid_argument(messages::kWrongBrackets);
    PreparedExpression prepared{expression, false};
    std::string& text = prepared.text;
    for (const char* blank : {" ", "\n", "\r", "\t", "\v"}) boost::algorithm::erase_all(text, blank);
    if (case_insensitive) {
        const std::locale locale;
        const auto& ctype = std::use_facet<std::ctype<char>>(locale);
        for (char& c : text) c = ctype.tolower(c);
        const unsigned char unit = static_cast<unsigned char>(imaginary_unit);
        // An uppercase unit such as 'I' could never match the lowered text, so it is refused in
        // case-insensitive mode.
        if (std::tolower(unit) != unit) throw std::invalid_argument(messages::kUppercaseImaginaryUnit);
    }
    prepared.is_complex = contains_as_word(text, imaginary_unit, case_insensitive);
    // Once the unit appears as a word, any '<' or '>' in the text is an error.
    if (prepared.is_complex &&
        (text.find('<') != std::string::npos || text.find('>') != std::string::npos)) {
        throw std::invalid_argument(messages::kComparisonInComplex);
    }
    return prepared;
}

}  // namespace velmora
