#pragma once

#include <initializer_list>
#include <string>

// Every message text the module raises, in one place. Patterns use %s placeholders, filled in
// order by format_message.
namespace velmora::messages {

// Expression preparation and precision.
inline constexpr const char* kPrecisionTooLarge =
    "The selected precision value %s exceeds the allowed maximum %s";
inline constexpr const char* kEmptyExpression = "Cannot set the expression, the string is empty";
inline constexpr const char* kWrongBrackets =
    "The given expression contains the wrong location and / or number of brackets";
inline constexpr const char* kUppercaseImaginaryUnit =
    "Uppercase imaginary unit for case insensitive expressions is not supported. Specify imaginary "
    "unit in lower case for case insensitive expressions.";
inline constexpr const char* kComparisonInComplex =
    "The given velmora expression with complex numbers contains wrong symbols: '<' or '>'";
inline constexpr const char* kNoEvaluator = "The expression object holds no parsed expression";

// Python objects.
inline constexpr const char* kNotConstructed =
    "The %s object was created without its constructor and cannot be used; create it by calling "
    "the class";
inline constexpr const char* kCannotPickle = "cannot pickle '%s' object";
// The interpreters' own wording for the same refusals.
inline constexpr const char* kNotSubtype = "%s.__new__(%s): %s is not a subtype of %s";
inline constexpr const char* kCannotCreate = "cannot create '%s' instances";
inline constexpr const char* kClassLayoutDiffers = "__class__ assignment: '%s' object layout differs from '%s'";

// Result text.
inline constexpr const char* kDigitsOutOfRange = "digits must be between 0 and %s, got %s";
inline constexpr const char* kFixedTooLong =
    "The value needs more than %s digits before the point in fixed notation; use scientific notation";

// Parsing.
inline constexpr const char* kEmptySubexpression =
    "Expression string is empty or some substring within brackets is empty";
inline constexpr const char* kAdjacentBrackets =
    "Expression cannot be parsed: there may be no mathematical operation between brackets";
inline constexpr const char* kUnknownNumber = "Unknown number value: %s";
inline constexpr const char* kForbiddenFirstCharacter =
    "Variable name '%s' starts with the forbidden character '%s', a variable name cannot begin "
    "with a number or a point";
inline constexpr const char* kForbiddenCharacters =
    "Variable name '%s' contains forbidden characters: %s";
inline constexpr const char* kTooDeep =
    "The expression is nested too deeply: more than %s levels";

// Evaluation.
inline constexpr const char* kValueNotFound =
    "The required value is not found during the calculation of the expression, variable name: '%s'";
inline constexpr const char* kFunctionNotFound =
    "The required function is not found during the calculation of the expression, id: %s";
inline constexpr const char* kUnknownKind =
    "Unknown error during the calculation of the expression, id: %s, kind: %s";
inline constexpr const char* kDivisionByZero = "Division by zero during the '/' operation";

// Value texts the decimal reader would only partly read (the number library's own wording).
inline constexpr const char* kUnreadableDecimalText =
    "Unable to parse the string \"%s\" as a floating point value.";
// Value texts the binary reader cannot read (the number library's own wording).
inline constexpr const char* kUnreadableBinaryText =
    "Unable to parse string as a valid floating point number.";

// Derivatives.
inline constexpr const char* kDerivativeFunctionNotFound =
    "The required function is not found during the calculation of the derivative, id: %s";
inline constexpr const char* kDerivativeUnknownKind =
    "Unknown error during the calculation of the derivative, id: %s, kind: %s";
inline constexpr const char* kDivisionByZeroLeftPath =
    "Division by zero during the computation the left path of the derivative";
inline constexpr const char* kDivisionByZeroRightPath =
    "Division by zero during the computation of right path of the derivative";
inline constexpr const char* kDivisionByZeroArcsin =
    "Division by zero during the computation of the arcsin derivative";
inline constexpr const char* kDivisionByZeroArccos =
    "Division by zero during the computation of the arccos derivative";
inline constexpr const char* kDivisionByZeroTangent =
    "Division by zero during the computation of the tangent derivative";
inline constexpr const char* kDivisionByZeroLog =
    "Division by zero during the computation of the natural logarithm derivative";
inline constexpr const char* kDivisionByZeroSqrt =
    "Division by zero during the computation of the sqrt derivative";
inline constexpr const char* kAbsDerivative = "Not implemented: abs() derivative";

// Messages reach Python as C strings decoded as UTF-8: a NUL would end them and a byte that is not
// part of valid UTF-8 would not decode. Such bytes are written as \xNN escapes; the rest is kept.
std::string visible(const std::string& text);

// Fills the %s placeholders of a pattern in order, each argument as visible() shows it.
std::string format_message(const char* pattern, std::initializer_list<std::string> arguments);

}  // namespace velmora::messages
