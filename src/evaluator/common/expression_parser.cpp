#include "evaluator/common/expression_parser.hpp"

#include <algorithm>

#include "evaluator/common/lexicon.hpp"
#include "evaluator/common/parser_constants.hpp"

namespace velmora::parser {
namespace {

constexpr std::size_t npos = std::string::npos;

bool is_sign(char c) { return c == '+' || c == '-'; }

// Which operator characters a scan records, and where it has recorded them.
class OperatorScan {
 public:
    explicit OperatorScan(const std::string& operations) {
        slot_.fill(-1);
        for (std::size_t k = 0; k < operations.size(); ++k) {
            auto& slot = slot_[static_cast<unsigned char>(operations[k])];
            if (slot < 0) slot = static_cast<int>(k);
        }
        positions_.assign(operations.size(), npos);
    }

    int slot(char c) const { return slot_[static_cast<unsigned char>(c)]; }
    bool recorded(char c) const {
        const int k = slot(c);
        if (k < 0) throw std::out_of_range("operator list holds only one of the two signs");
        return positions_[k] != npos;
    }
    std::size_t position(std::size_t k) const { return positions_[k]; }
    void record(int k, std::size_t position) { positions_[k] = position; }

 private:
    std::array<int, 256> slot_;
    std::vector<std::size_t> positions_;
};

// A sign right after an exponent letter: an exponent sign when the letter ends a run of number
// characters, or a run of number characters followed by other characters, that starts after the
// nearest operator or bracket (or at the start of the view).
bool is_exponent_sign(const std::string& t, std::size_t begin, std::size_t sign) {
    const std::size_t letter = sign - 1;
    if (letter == begin) return false;
    bool seen_number = false;
    for (std::size_t k = letter; k-- > begin;) {
        const char c = t[k];
        if (lexicon::is_operation_or_parenthesis(c)) return seen_number;
        if (lexicon::is_number_symbol(c)) {
            seen_number = true;
        } else if (seen_number) {
            return false;
        }
    }
    return seen_number;
}

// A sign that stands between two operands: not at the start of the view, not right after another
// operator character, and not the sign of an exponent.
bool is_binary_sign(const std::string& t, std::size_t begin, std::size_t i) {
    if (i == begin) return false;
    const char previous = t[i - 1];
    if (lexicon::is_operation(previous)) return false;
    if (previous == 'e' || previous == 'E') return !is_exponent_sign(t, begin, i);
    return true;
}

// Whether the sign at i can stand between two operands in some view: not when an operator
// character precedes it, nor when it is the sign of an exponent in every view that holds it (the
// exponent test of a view reads back no further than its start, which differs from reading the
// whole text only where the view starts after a comma). Leaving such signs out of the index keeps
// runs of signs from being searched again by every node.
bool may_split(const std::string& t, std::size_t i) {
    if (i == 0 || lexicon::is_operation(t[i - 1])) return false;
    if (t[i - 1] != 'e' && t[i - 1] != 'E') return true;
    if (i - 1 == 0) return true;
    bool seen_number = false;
    for (std::size_t k = i - 1; k-- > 0;) {
        const char c = t[k];
        if (c == ',') return true;
        if (lexicon::is_operation_or_parenthesis(c)) return !seen_number;
        if (lexicon::is_number_symbol(c)) {
            seen_number = true;
        } else if (seen_number) {
            return true;
        }
    }
    return !seen_number;
}

// Walks [begin, end) from right to left over the characters at bracket depth 0, calling visit(i)
// for each; visit returns false to stop. Whole bracket groups inside the view are skipped.
template <class Visit>
void scan_depth_zero(const TextIndex& index, std::size_t begin, std::size_t end, Visit visit) {
    const std::string& t = index.text();
    long depth = 0;
    std::size_t i = end;
    while (i > begin) {
        --i;
        const char c = t[i];
        if (c == ')') {
            if (depth == 0) {
                const std::size_t open = index.partner(i);
                if (open == npos || open < begin) return;  // nothing further left is at depth 0
                i = open;
                continue;
            }
            ++depth;
            continue;
        }
        if (c == '(') {
            --depth;
            continue;
        }
        if (depth != 0) continue;
        if (!visit(i)) return;
    }
}

void scan_operators(const TextIndex& index, std::size_t begin, std::size_t end, SignRuns sign_runs,
                    OperatorScan& scan) {
    const std::string& t = index.text();
    std::size_t resume = npos;  // set when the real scan jumps left of a walked run
    scan_depth_zero(index, begin, end, [&](std::size_t i) {
        if (resume != npos) {
            if (i >= resume) return true;
            resume = npos;
        }
        const char c = t[i];
        const int k = scan.slot(c);
        if (k < 0 || scan.position(k) != npos) return true;
        if (!is_sign(c) || i == begin) {
            scan.record(k, i);
        } else if (t[i - 1] == 'e' || t[i - 1] == 'E') {
            if (!is_exponent_sign(t, begin, i)) scan.record(k, i);
        } else {
            std::size_t position = i;
            for (std::size_t j = i; j-- > begin;) {
                const char s = t[j];
                if (!is_sign(s) || scan.recorded(s)) break;
                if (s == c) position = j;
            }
            scan.record(k, position);
            if (sign_runs == SignRuns::resume_left_of_run) resume = position;
        }
        return true;
    });
}

}  // namespace

TextIndex::TextIndex(const std::string& text)
    : text_(text), partner_(text.size(), npos), level_(text.size() + 1, 0) {
    std::vector<std::size_t> open;
    long level = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        level_[i] = level;
        if (c == '(') {
            ++level;
            open.push_back(i);
            opens_.push_back(i);
        } else if (c == ')') {
            --level;
            if (!open.empty()) {
                partner_[i] = open.back();
                partner_[open.back()] = i;
                open.pop_back();
            }
        } else if (c == ',') {
            commas_.push_back(i);
        } else {
            const std::size_t k = kOperations.find(c);
            if (k != npos && (!is_sign(c) || may_split(text, i))) operations_[k].push_back({level, i});
        }
    }
    level_[text.size()] = level;
    for (auto& occurrences : operations_) std::stable_sort(occurrences.begin(), occurrences.end());
}

std::size_t TextIndex::first_in(const std::vector<std::size_t>& positions, std::size_t begin,
                                std::size_t end) {
    auto it = std::lower_bound(positions.begin(), positions.end(), begin);
    return (it != positions.end() && *it < end) ? *it : npos;
}

std::size_t TextIndex::first_open(std::size_t begin, std::size_t end) const {
    return first_in(opens_, begin, end);
}

std::size_t TextIndex::first_comma(std::size_t begin, std::size_t end) const {
    return first_in(commas_, begin, end);
}

bool symbols_outside_parentheses(const TextIndex& index, std::size_t begin, std::size_t end) {
    if (begin == end || index.text()[begin] != '(') return true;
    const std::size_t close = index.partner(begin);
    if (close == npos || close + 1 >= end) return false;
    if (index.text()[close + 1] == '(') throw std::invalid_argument(messages::kAdjacentBrackets);
    return true;
}

std::unordered_map<char, std::size_t> operator_position_map(const std::string& text,
                                                            const std::string& operations,
                                                            SignRuns sign_runs) {
    std::unordered_map<char, std::size_t> map;
    for (char c : operations) map[c] = npos;
    if (text.empty()) return map;
    const TextIndex index(text);
    OperatorScan scan(operations);
    scan_operators(index, 0, text.size(), sign_runs, scan);
    for (std::size_t k = 0; k < operations.size(); ++k) {
        if (scan.position(k) != npos && map[operations[k]] == npos) map[operations[k]] = scan.position(k);
    }
    return map;
}

Shape shape_of(const TextIndex& index, std::size_t begin, std::size_t end, SignRuns sign_runs) {
    const std::string& t = index.text();
    if (begin == end) throw_empty();
    while (!symbols_outside_parentheses(index, begin, end)) {
        ++begin;
        if (begin == end) break;
        --end;
    }
    if (begin == end) throw_empty();

    Shape shape;
    shape.begin = begin;
    shape.end = end;

    // The loosest operator that splits, each occurring at its rightmost place between two
    // operands. A sign right after another operator is a leading sign of the operand that follows
    // it, never a split; a sign at the start leads the whole text when no occurrence of it splits.
    for (std::size_t k = 0; k < kOperations.size(); ++k) {
        const char c = kOperations[k];
        const std::size_t p =
            is_sign(c) ? index.rightmost_operation(k, begin, end,
                                                   [&](std::size_t i) { return is_binary_sign(t, begin, i); })
                       : index.rightmost_operation(k, begin, end, [](std::size_t) { return true; });
        shape.operation = c;
        if (p != npos) {
            shape.kind = Shape::split;
            shape.position = p;
            return shape;
        }
        if (is_sign(c) && t[begin] == c && index.at_depth_zero(begin, end)) {
            shape.kind = Shape::leading_sign;
            return shape;
        }
    }

    const std::size_t open = index.first_open(begin, end);
    if (t[end - 1] == '(') throw std::invalid_argument(messages::kWrongBrackets);
    if (open == npos) {
        shape.kind = Shape::atom;
        return shape;
    }
    shape.kind = Shape::call;
    shape.position = open;
    shape.comma = index.first_comma(open + 1, end - 1);
    return shape;
}

}  // namespace velmora::parser
