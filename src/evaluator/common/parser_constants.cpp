/*
 * Defines the shared vocabulary strings and the two regular expressions, together with the pattern
 * texts they are compiled from.
 */
#include "evaluator/common/parser_constants.hpp"

namespace velmora {

const char* const kIsNumberPattern =
    R"(^([+-]?(?:[[:d:]]+\.?|[[:d:]]*\.[[:d:]]+))(?:[Ee][+-]?[[:d:]]+)?$)";
const char* const kWrongVariablePattern = R"([\(\)\[\]\{\}~!@#\$%\\\?,;`'\"\|&=><\+\*/\^-])";

// Built in this order; nothing that runs at load reads them.
const std::regex kIsNumberRegex(kIsNumberPattern, std::regex::ECMAScript);
const std::string kNumberSymbols = "+-0123456789.eE";
const std::string kOperations = "|&=><+-*/^";
// The same operators as kOperations, with the two brackets in front.
const std::string kOperationsWithParentheses = "()|&=><+-*/^";
const std::string kForbiddenStartVariableSymbols = ".0123456789";
const std::regex kWrongVariableRegex(kWrongVariablePattern, std::regex::ECMAScript);

}  // namespace velmora
