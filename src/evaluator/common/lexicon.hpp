#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Linear classifiers for the parser: the same languages as kIsNumberRegex and kWrongVariableRegex,
// without the regular-expression engine, whose matching recurses once per character.
namespace velmora::lexicon {

// Whole-text match of the number literal form: optional sign, digits with an optional point or a
// point and digits, optional exponent.
bool is_number_literal(std::string_view text);

// One of the 29 characters that kWrongVariableRegex matches.
bool is_wrong_variable_character(char c);

bool is_operation(char c);                // kOperations
bool is_operation_or_parenthesis(char c); // kOperationsWithParentheses
bool is_number_symbol(char c);            // kNumberSymbols
bool is_forbidden_variable_start(char c); // kForbiddenStartVariableSymbols

// Rejects a leaf text that is neither a number nor a valid variable name: a forbidden first
// character, else the list of forbidden characters. Returns normally for a valid name.
void check_variable_name(const std::string& name);

}  // namespace velmora::lexicon
