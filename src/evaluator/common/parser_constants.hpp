#pragma once

#include <regex>
#include <string>

// The character vocabulary of the expression language, shared by the real and the complex parser.
namespace velmora {

extern const std::regex kIsNumberRegex;
extern const std::string kNumberSymbols;
extern const std::string kOperations;
extern const std::string kOperationsWithParentheses;
extern const std::string kForbiddenStartVariableSymbols;
extern const std::regex kWrongVariableRegex;

// The pattern texts, kept for the tests that check the linear matchers against them.
extern const char* const kIsNumberPattern;
extern const char* const kWrongVariablePattern;

}  // namespace velmora
