#pragma once

#include <string>

namespace velmora {

// An expression text as the parser reads it, and whether it makes the expression complex.
struct PreparedExpression {
    std::string text;
    bool is_complex;
};

// Checks the brackets, deletes blanks (space, newline, carriage return, tab, vertical tab) and, in
// case-insensitive mode, lower-cases the text; the expression is complex when the imaginary unit
// stands in it as a word. Throws std::invalid_argument with the object's messages.
PreparedExpression prepare_expression(const std::string& expression, char imaginary_unit,
                                      bool case_insensitive);

}  // namespace velmora
