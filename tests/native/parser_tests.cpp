// Parser internals that Python cannot see: the linear classifiers against the patterns they
// replace, the scanners' position maps, and the shapes of parsed trees.
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "check.hpp"
#include "evaluator/common/lexicon.hpp"
#include "evaluator/common/parser_constants.hpp"
#include "evaluator/common/pi_text.hpp"
#include "main/unit_detection.hpp"
#include "main/velmora.hpp"
#include "messages.hpp"

using namespace velmora;

namespace {

using Real = tarvik<real_number<16>>;
using Complex = tarvik_complex<complex_number<16>>;

// Every text over a small alphabet, up to a length, and random longer ones.
std::vector<std::string> texts_over(const std::string& alphabet, std::size_t max_length,
                                    std::size_t random_count) {
    std::vector<std::string> texts{""};
    // texts collects every string found so far, starting with the empty one, and layer holds the
    // strings of the current length.
    std::vector<std::string> layer{""};
    // Each round appends every alphabet character to every string in layer. For alphabet "ab" and
    // length 2 this gives "", a, b, aa, ab, ba, bb. Eight characters up to length 6 give 299,593
    // texts.
    for (std::size_t length = 1; length <= max_length; ++length) {
        std::vector<std::string> next;
        for (const auto& prefix : layer)
            for (char c : alphabet) next.push_back(prefix + c);
        texts.insert(texts.end(), next.begin(), next.end());
        layer.swap(next);
    }
    // The fixed seed 12345 makes the random texts the same in every run, so a failing text can be
    // reproduced. Their lengths run from 0 to 23.
    std::mt19937 random(12345);
    for (std::size_t k = 0; k < random_count; ++k) {
        std::string text;
        const std::size_t length = random() % 24;
        for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
        texts.push_back(text);
    }
    return texts;
}

void number_literal_matches_pattern() {
    for (const auto& text : texts_over("1.e+-E0x", 6, 20000)) {
        // The linear classifier must agree with a full regex_match of the pattern on every text,
        // the empty one included.
        CHECK_EQ(lexicon::is_number_literal(text), std::regex_match(text, kIsNumberRegex), text);
    }
}

void wrong_variable_characters_match_pattern() {
    // Every byte value, including 0 and the high half, is tried alone against regex_search.
    for (int code = 0; code < 256; ++code) {
        const std::string text(1, static_cast<char>(code));
        CHECK_EQ(lexicon::is_wrong_variable_character(static_cast<char>(code)),
                 std::regex_search(text, kWrongVariableRegex), "character code " + std::to_string(code));
    }
}

// The unit detection against the ECMAScript pattern \b(u)\b with the unit escaped where it is a
// pattern character.
void unit_detection_matches_pattern() {
    // These are the ECMAScript metacharacters. A backslash before one makes the pattern match that
    // character literally.
    const std::string specials = "^$\\.*+?()[]{}|";
    const auto texts = texts_over("iI_x.(*2+", 3, 500);
    for (int code = 1; code < 256; ++code) {
        const char unit = static_cast<char>(code);
        std::string literal(1, unit);
        if (specials.find(unit) != std::string::npos) literal = "\\" + literal;
        for (bool icase : {false, true}) {
            const std::regex pattern("\\b(" + literal + ")\\b",
                                     icase ? std::regex::ECMAScript | std::regex::icase : std::regex::ECMAScript);
            for (const auto& body : texts) {
                // The unit sits between two copies of body, so the word boundaries on both sides
                // depend on body. For example, body "x." with unit 'i' gives "x.ix.".
                const std::string text = body + unit + body;
                CHECK_EQ(contains_as_word(text, unit, icase), std::regex_search(text, pattern),
                         "unit " + std::to_string(code) + " text " + text);
            }
        }
    }
}

// "3." and 8196 decimals, truncated: more than the largest step holds.
void pi_text() {
    const std::string text = kPiText;
    // The length 8198 is the two characters "3." plus 8196 decimals.
    CHECK_EQ(text.size(), std::size_t(8198), "pi text length");
    CHECK_EQ(text.substr(0, 22), std::string("3.14159265358979323846"), "pi text start");
    CHECK_EQ(text.substr(text.size() - 10), std::string("9939361031"), "pi text end");
}

// The map as "c@p" items in kOperations order, for comparison with the tables.
template <class Node>
std::string positions(const std::string& text) {
    // The node is built from "1" only to call the scanner, whose map gives each operation
    // character its position or npos.
    const Node node("1", 'i');
    const auto map = node.operations_outside_parentheses(text, kOperations);
    std::string result;
    for (char c : kOperations) {
        // at needs an entry for every kOperations character. A missing one throws
        // std::out_of_range, which nothing here catches.
        const std::size_t p = map.at(c);
        if (p == std::string::npos) continue;
        if (!result.empty()) result += ' ';
        result += c;
        result += '@' + std::to_string(p);
    }
    return result;
}

// ShallowReal gives Real the (text, unit) constructor that positions<Node> calls, and drops the
// unit.
struct ShallowReal : Real {
    ShallowReal(const std::string& text, char) : Real(text) {}
};

void scanner_positions() {
    struct Case {
        const char* text;
        const char* real;
        const char* complex;
    };
    // Signs inside an exponent, as in "1e+5", are not reported, but the same sign after a name, as
    // in "xe+1", is. Real and complex maps differ only for runs of mixed signs: "a-+-b" gives
    // "-@1" for real and "+@2 -@1" for complex.
    const Case cases[] = {
        {"", "", ""},
        {"1e+5", "", ""},
        {"2.5E-3", "", ""},
        {"-1e-3", "-@0", "-@0"},
        {"x-1e-3", "-@1", "-@1"},
        {"x*1e-3-2", "-@6 *@1", "-@6 *@1"},
        {"1e5-1e5", "-@3", "-@3"},
        {"e+1", "+@1", "+@1"},
        {"xe+1", "+@2", "+@2"},
        {"x2e+1", "+@3", "+@3"},
        {"1ae+1", "", ""},
        {"2*e+1", "+@3 *@1", "+@3 *@1"},
        {"2*1e+1", "*@1", "*@1"},
        {"(1)e+1", "+@4", "+@4"},
        {"1e--5", "-@2", "-@2"},
        {"1e+-5", "-@3", "-@3"},
        {"-x", "-@0", "-@0"},
        {"+-1", "+@0 -@1", "+@0 -@1"},
        {"a--b", "-@1", "-@1"},
        {"a---b", "-@1", "-@1"},
        {"a+-b", "+@1 -@2", "+@1 -@2"},
        {"a-+b", "+@2 -@1", "+@2 -@1"},
        {"a-+-b", "-@1", "+@2 -@1"},
        {"a+-+b", "+@1", "+@1 -@2"},
        {"a+b-+-c", "+@1 -@3", "+@4 -@3"},
        {"a+b-+c", "+@4 -@3", "+@4 -@3"},
        {"a+++b", "+@1", "+@1"},
        {"a--b--c", "-@4", "-@4"},
        {"a-b-c", "-@3", "-@3"},
        {"a-b+c", "+@3 -@1", "+@3 -@1"},
        {"a-b*-c", "-@4 *@3", "-@4 *@3"},
        {"a+b*-c", "+@1 -@4 *@3", "+@1 -@4 *@3"},
        {"2^-1", "-@2 ^@1", "-@2 ^@1"},
        {"x^2^3", "^@3", "^@3"},
        {"1+2*3-4/5^6", "+@1 -@5 *@3 /@7 ^@9", "+@1 -@5 *@3 /@7 ^@9"},
        {"a>=b", "=@2 >@1", "=@2 >@1"},
        {"(a+b)*c", "*@5", "*@5"},
        {"a-(b-c)", "-@1", "-@1"},
        {"f(a+b)", "", ""},
        {"sin(x)+1e-3", "+@6", "+@6"},
        {"f(x,y)+1", "+@6", "+@6"},
        {"a)+b", "+@2", "+@2"},
        {"g(a", "", ""},
        {"a|b&c", "|@1 &@3", "|@1 &@3"},
        {"--x", "-@0", "-@0"},
        {"b)", "", ""},
    };
    for (const Case& c : cases) {
        CHECK_EQ(positions<ShallowReal>(c.text), std::string(c.real), std::string("real ") + c.text);
        CHECK_EQ(positions<Complex>(c.text), std::string(c.complex), std::string("complex ") + c.text);
    }
}

void strip_test() {
    // The node "1" serves only to call isThereSymbolsOutsideParentheses on each text.
    const Real node("1");
    struct Case {
        const char* text;
        const char* result;  // "true", "false" or "throws"
    };
    const Case cases[] = {
        {"", "true"},      {"x", "true"},       {"sin(x)", "true"}, {"(x)", "false"},
        {"((x))", "false"}, {"()", "false"},    {"(", "false"},     {"(x", "false"},
        {"(x)+(y)", "true"}, {"(x)*2", "true"}, {"(a)b", "true"},   {"(a))", "true"},
        {"(x)(y)", "throws"}, {"((a)(b))", "false"},
    };
    for (const Case& c : cases) {
        std::string result;
        try {
            result = node.isThereSymbolsOutsideParentheses(c.text) ? "true" : "false";
        } catch (const std::invalid_argument& error) {
            // "throws" stands only for the adjacent-brackets message. Any other message becomes
            // the result itself, so it shows in the failure output.
            result = std::string(error.what()) == messages::kAdjacentBrackets ? "throws" : error.what();
        }
        CHECK_EQ(result, std::string(c.result), c.text);
    }
}

// The tree in the bracket notation [left op right], calls as name(a) or name(a; b).
template <class Node>
std::string tree(const Node& node) {
    // A node that is not 'f' prints its id, and an 'f' node with one child prints as a call. A
    // two-child node whose id is a single kOperations character prints as bracketed infix. Any
    // other two-child node prints as a two-argument call.
    if (node.kind != 'f') return node.id;
    if (node.right_child == nullptr) return node.id + "(" + tree(*node.left_child) + ")";
    if (node.id.size() == 1 && kOperations.find(node.id[0]) != std::string::npos)
        return "[" + tree(*node.left_child) + " " + node.id + " " + tree(*node.right_child) + "]";
    return node.id + "(" + tree(*node.left_child) + "; " + tree(*node.right_child) + ")";
}

std::string parse(const std::string& text) {
    try {
        // Any std::exception turns into "error: " plus its message, so expected failures are
        // compared by their text.
        return tree(Real(text));
    } catch (const std::exception& error) {
        return std::string("error: ") + error.what();
    }
}

void tree_shapes() {
    // This is the expected text for every case that leaves a subexpression empty, such as "-",
    // "1-" or "sin()".
    const std::string empty = std::string("error: ") + messages::kEmptySubexpression;
    struct Case {
        std::string text, tree;
    };
    // In the expected trees + ranks below -, * below / and = below < and >. ^ groups to the left,
    // so 2^3^2 is (2^3)^2. A leading sign becomes 0 minus or plus its operand, as "-2^2" gives [0
    // - [2 ^ 2]].
    const Case cases[] = {
        {"a+b*c", "[a + [b * c]]"},
        {"a*b+c", "[[a * b] + c]"},
        {"a-b-c", "[[a - b] - c]"},
        {"2^3^2", "[[2 ^ 3] ^ 2]"},
        {"a+b-c", "[a + [b - c]]"},
        {"a-b+c", "[[a - b] + c]"},
        {"a*b/c", "[a * [b / c]]"},
        {"a/b*c", "[[a / b] * c]"},
        {"a=b<c", "[a = [b < c]]"},
        {"a<b=c", "[[a < b] = c]"},
        {"1<2>0", "[[1 < 2] > 0]"},
        {"(a+b)*c", "[[a + b] * c]"},
        {"((a))", "a"},
        {"(a)+(b)", "[a + b]"},
        {"-2^2", "[0 - [2 ^ 2]]"},
        {"-a+b", "[[0 - a] + b]"},
        {"-a-b", "[[0 - a] - b]"},
        {"+1", "[0 + 1]"},
        {"+a-b", "[0 + [a - b]]"},
        {"--1", "[0 - [0 - 1]]"},
        {"a--b", "[a - [0 - b]]"},
        {"a+-b", "[a + [0 - b]]"},
        {"a-+b", "[a - [0 + b]]"},
        {"a*-b", "[a * [0 - b]]"},
        {"2^-1", "[2 ^ [0 - 1]]"},
        {"2*-3^2", "[2 * [0 - [3 ^ 2]]]"},
        {"a-+-b", "[a - [0 + [0 - b]]]"},
        {"x-1e-3", "[x - 1e-3]"},
        {"1e+5", "1e+5"},
        {"sin(x)*2", "[sin(x) * 2]"},
        {"a|b&c", "[a | [b & c]]"},
        {"a&b|c", "[[a & b] | c]"},
        {"-(1)", "[0 - 1]"},
        {"2*(-3)", "[2 * [0 - 3]]"},
        {"+-1", "[0 + [0 - 1]]"},
        {"-+1", "[0 - [0 + 1]]"},
        {"a*--b", "[a * [0 - [0 - b]]]"},
        // A sign after an operator leads the operand that follows it; the same sign elsewhere
        // still splits between two operands.
        {"1-2*-3", "[1 - [2 * [0 - 3]]]"},
        {"5-3^-1", "[5 - [3 ^ [0 - 1]]]"},
        {"a-b/-c", "[a - [b / [0 - c]]]"},
        {"a+b*+c", "[a + [b * [0 + c]]]"},
        {"a-b*-c", "[a - [b * [0 - c]]]"},
        {"a+b*-c", "[a + [b * [0 - c]]]"},
        {"-2^-2", "[0 - [2 ^ [0 - 2]]]"},
        {"a+b-+c", "[a + [b - [0 + c]]]"},
        {"f(1+2,3)", "f([1 + 2]; 3)"},
        {"f(g(1),2)", "f(g(1); 2)"},
        {"f(1,g(2,3))", "f(1; g(2; 3))"},
        {"2(3)", "2(3)"},
        {"pi(2)", "pi(2)"},
        {"-", empty},
        {"1-", empty},
        {"*3", empty},
        {"()", empty},
        {"a>=b", empty},
        {"a**b", empty},
        {"sin()", empty},
        {"f(1,)", empty},
        {"f((,1))", empty},
        {"f(g(1,2))", empty},
        {"(a)(b)", std::string("error: ") + messages::kAdjacentBrackets},
        {"f(g(,1))", std::string("error: ") + messages::kWrongBrackets},
        {"sin(", std::string("error: ") + messages::kWrongBrackets},
        {"f(x)y", "error: Variable name 'x)' contains forbidden characters: )"},
        {"(1,2)", "error: Variable name '1,2' starts with the forbidden character '1', a variable "
                  "name cannot begin with a number or a point"},
        {"1e+-5", "error: Variable name '1e+-5' starts with the forbidden character '1', a "
                  "variable name cannot begin with a number or a point"},
    };
    // Each parse result, tree or error text, must equal the expected string exactly.
    for (const Case& c : cases) CHECK_EQ(parse(c.text), c.tree, c.text);
}

}  // namespace

int main() {
    number_literal_matches_pattern();
    wrong_variable_characters_match_pattern();
    unit_detection_matches_pattern();
    pi_text();
    scanner_positions();
    strip_test();
    tree_shapes();
    // report's exit status is nonzero when any check in the sections above failed.
    return report("parser_tests");
}
