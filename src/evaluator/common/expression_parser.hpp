#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "evaluator/common/tree_ownership.hpp"
#include "messages.hpp"

// The parser shared by the real and the complex evaluator. Every node parses a view [begin, end) of
// the one expression text: outer brackets are stripped, the text is split at the loosest operator
// outside brackets (rightmost occurrence, so every operator groups to the left), a sign at the
// start becomes 0 + x or 0 - x, a text holding "(" becomes a call with one or two arguments, and
// what is left is an atom that the node type finishes itself.
//
// The tree is built without recursion, depth first and left before right, so errors are met in the
// same order as by a recursive descent, and nesting depth costs heap, not stack.
namespace velmora::parser {

// The one point in which the two evaluators' operator scans differ: after a sign has been walked
// back over a run of signs, the real scan resumes left of the recorded position, the complex scan
// at the character left of the sign it started from.
enum class SignRuns { resume_left_of_run, resume_after_sign };

// Deepest nesting a parse accepts; deeper texts are refused with a clear error instead of
// exhausting memory or time.
inline constexpr std::size_t kMaxDepth = 100000;

// Bracket partners, bracket levels and the positions of the characters the parser looks for,
// computed once per parse so that no node rescans what it does not need: a node finds its split
// by searching only the occurrences at its own bracket level.
class TextIndex {
 public:
    explicit TextIndex(const std::string& text);

    const std::string& text() const { return text_; }
    // For "(" its closing ")", for ")" its opening "(", npos when unmatched or not a bracket.
    std::size_t partner(std::size_t i) const { return partner_[i]; }
    // The rightmost occurrence of the k-th character of kOperations in [begin, end) at bracket
    // depth 0, or npos. Visits the occurrences from right to left, calling accept(position) until
    // it returns true; returns the accepted position.
    template <class Accept>
    std::size_t rightmost_operation(std::size_t k, std::size_t begin, std::size_t end,
                                    Accept accept) const {
        const auto& occurrences = operations_[k];
        const long level = level_[end];
        auto it = std::lower_bound(occurrences.begin(), occurrences.end(), Occurrence{level, end});
        while (it != occurrences.begin()) {
            --it;
            if (it->level != level || it->position < begin) break;
            if (accept(it->position)) return it->position;
        }
        return std::string::npos;
    }
    // Whether position i of a view ending at end is at bracket depth 0.
    bool at_depth_zero(std::size_t i, std::size_t end) const { return level_[i] == level_[end]; }
    // First "(" or "," in [begin, end), or npos.
    std::size_t first_open(std::size_t begin, std::size_t end) const;
    std::size_t first_comma(std::size_t begin, std::size_t end) const;

 private:
    // An operator character and its bracket level: the count of "(" minus ")" before it. Scanning
    // a view from its end, a character is at depth 0 exactly when its level equals the level at
    // the view's end.
    struct Occurrence {
        long level;
        std::size_t position;
        bool operator<(const Occurrence& other) const {
            return level != other.level ? level < other.level : position < other.position;
        }
    };

    static std::size_t first_in(const std::vector<std::size_t>& positions, std::size_t begin,
                                std::size_t end);

    const std::string& text_;
    std::vector<std::size_t> partner_;
    std::vector<long> level_;
    std::array<std::vector<Occurrence>, 10> operations_;
    std::vector<std::size_t> opens_;
    std::vector<std::size_t> commas_;
};

// False when [begin, end) is one bracketed group as a whole (or its opening bracket never closes
// there); throws when that group is directly followed by another "(".
bool symbols_outside_parentheses(const TextIndex& index, std::size_t begin, std::size_t end);

// The operator position map of a text for an arbitrary list of operator characters.
std::unordered_map<char, std::size_t> operator_position_map(const std::string& text,
                                                            const std::string& operations,
                                                            SignRuns sign_runs);

// What one node is, once its outer brackets are stripped.
struct Shape {
    enum Kind { atom, split, leading_sign, call } kind = atom;
    char operation = 0;
    std::size_t begin = 0, end = 0;  // the view after the strip
    std::size_t position = 0;        // operator position, or the "(" of a call
    std::size_t comma = std::string::npos;
};

// Strips the outer brackets of [begin, end) and decides what the node is. Throws the parser's
// errors for empty texts, adjacent groups and a text that ends in "(".
Shape shape_of(const TextIndex& index, std::size_t begin, std::size_t end, SignRuns sign_runs);

[[noreturn]] inline void throw_empty() {
    throw std::invalid_argument(messages::kEmptySubexpression);
}

// Node needs kind, id, left_child, right_child, new_child() (a blank node that inherits what the
// parse needs, such as the imaginary unit), finish_atom(std::string) and finish_zero() (the number
// node 0 of a leading sign).
template <class Node>
void parse_expression(Node& root, const std::string& text, SignRuns sign_runs) {
    struct Task {
        Node* node;
        std::size_t begin, end, depth;
    };
    try {
        const TextIndex index(text);
        std::vector<Task> tasks{{&root, 0, text.size(), 1}};
        while (!tasks.empty()) {
            const Task task = tasks.back();
            tasks.pop_back();
            if (task.depth > kMaxDepth) {
                throw std::invalid_argument(messages::format_message(
                    messages::kTooDeep, {std::to_string(kMaxDepth)}));
            }
            Node& node = *task.node;
            const Shape shape = shape_of(index, task.begin, task.end, sign_runs);
            const std::size_t depth = task.depth + 1;
            switch (shape.kind) {
                case Shape::atom:
                    node.finish_atom(text.substr(shape.begin, shape.end - shape.begin));
                    break;
                case Shape::leading_sign:
                    node.kind = 'f';
                    node.id.assign(1, shape.operation);
                    node.left_child = node.new_child();
                    node.right_child = node.new_child();
                    node.left_child->finish_zero();
                    tasks.push_back({node.right_child, shape.begin + 1, shape.end, depth});
                    break;
                case Shape::split:
                    node.kind = 'f';
                    node.id.assign(1, shape.operation);
                    node.left_child = node.new_child();
                    node.right_child = node.new_child();
                    tasks.push_back({node.right_child, shape.position + 1, shape.end, depth});
                    tasks.push_back({node.left_child, shape.begin, shape.position, depth});
                    break;
                case Shape::call:
                    node.kind = 'f';
                    node.id = text.substr(shape.begin, shape.position - shape.begin);
                    node.left_child = node.new_child();
                    if (shape.comma == std::string::npos) {
                        tasks.push_back({node.left_child, shape.position + 1, shape.end - 1, depth});
                    } else {
                        node.right_child = node.new_child();
                        tasks.push_back({node.right_child, shape.comma + 1, shape.end - 1, depth});
                        tasks.push_back({node.left_child, shape.position + 1, shape.comma, depth});
                    }
                    break;
            }
        }
    } catch (...) {
        release_children(root);
        throw;
    }
}

}  // namespace velmora::parser
