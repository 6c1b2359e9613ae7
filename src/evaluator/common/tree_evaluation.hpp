#pragma once

#include <boost/multiprecision/number.hpp>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "messages.hpp"

// Evaluation and forward-mode differentiation shared by the real and the complex evaluator. Both
// walk the tree with explicit stacks on the heap: the depth of a tree is bounded only by its text,
// and a number of the largest step is several kilobytes.
namespace velmora::evaluation {

template <class T>
using TwoArgFunctions = std::map<std::string, T (*)(T, T)>;
template <class T>
using OneArgFunctions = std::map<std::string, T (*)(T)>;

// Every given value converted, in ascending order of the names, before anything is evaluated:
// an unreadable value fails the request even when its name does not occur.
template <class T, class V, class Convert>
std::map<std::string, T> convert_values(const std::map<std::string, V>& values, Convert convert) {
    std::map<std::string, T> numbers;
    for (const auto& [name, value] : values) numbers.emplace_hint(numbers.end(), name, convert(value));
    return numbers;
}

[[noreturn]] inline void throw_function_not_found(const std::string& id) {
    throw std::invalid_argument(messages::format_message(messages::kFunctionNotFound, {id}));
}

// Value of the subtree, depth first, operands before their node and left before right; no
// operator short-circuits. When record is given, every node's value is appended to it in that
// (post-)order.
template <class Node, class T>
T evaluate(const Node& root, const std::map<std::string, T>& values,
           const TwoArgFunctions<T>& two_args, const OneArgFunctions<T>& one_arg,
           std::vector<T>* record = nullptr) {
    struct Frame {
        const Node* node;
        bool expanded;
    };
    std::vector<Frame> frames{{&root, false}};
    std::vector<T> operands;
    while (!frames.empty()) {
        const Node* node = frames.back().node;
        switch (node->kind) {
            case 'f': {
                if (!frames.back().expanded) {
                    if (node->left_child == nullptr) throw_function_not_found(node->id);
                    frames.back().expanded = true;
                    if (node->right_child != nullptr) frames.push_back({node->right_child, false});
                    frames.push_back({node->left_child, false});
                    continue;
                }
                if (node->right_child != nullptr) {
                    auto operation = two_args.find(node->id);
                    if (operation == two_args.end()) throw_function_not_found(node->id);
                    T right = std::move(operands.back());
                    operands.pop_back();
                    T left = std::move(operands.back());
                    operands.back() = operation->second(std::move(left), std::move(right));
                } else {
                    auto function = one_arg.find(node->id);
                    if (function == one_arg.end()) throw_function_not_found(node->id);
                    operands.back() = function->second(std::move(operands.back()));
                }
                break;
            }
            case 'v': {
                auto value = values.find(node->id);
                if (value == values.end()) {
                    throw std::invalid_argument(
                        messages::format_message(messages::kValueNotFound, {node->id}));
                }
                operands.push_back(value->second);
                break;
            }
            case 'n':
                operands.push_back(node->value);
                break;
            default:
                throw std::runtime_error(messages::format_message(
                    messages::kUnknownKind, {node->id, std::string(1, node->kind)}));
        }
        frames.pop_back();
        if (record != nullptr) record->push_back(operands.back());
    }
    return std::move(operands.back());
}

// Whether one times x gives exactly x: always for a real number; for a complex one only when both
// parts are finite and neither is a negative zero (0*d can flip the sign of a zero part).
template <class T>
bool unit_product_is_exact(const T& x) {
    using boost::multiprecision::number_category;
    using boost::multiprecision::number_kind_complex;
    if constexpr (number_category<T>::value == number_kind_complex) {
        auto exact = [](const auto& part) {
            return (boost::multiprecision::isfinite)(part) &&
                   !(part.is_zero() && (boost::multiprecision::signbit)(part));
        };
        return exact(x.real()) && exact(x.imag());
    } else {
        return true;
    }
}

// rule * derivative. A factor of exactly one is skipped where that changes nothing: sums,
// differences and plain variables make most factors one, and a full-precision product is the
// dearest step of a derivative at high precision.
template <class T>
T scale(const T& rule, const T& derivative, const T& one) {
    if (derivative == one && unit_product_is_exact(rule)) return rule;
    if (rule == one && unit_product_is_exact(derivative)) return derivative;
    return rule * derivative;
}

template <class T>
struct DerivativeTables {
    const TwoArgFunctions<T>& two_args;
    const OneArgFunctions<T>& one_arg;
    const TwoArgFunctions<T>& left;
    const TwoArgFunctions<T>& right;
};

[[noreturn]] inline void throw_derivative_not_found(const std::string& id) {
    throw std::invalid_argument(
        messages::format_message(messages::kDerivativeFunctionNotFound, {id}));
}

// The derivative of a function node from its operands' values and derivatives. A term whose
// operand derivative is exactly zero contributes zero and its rule is not applied: the rule may
// be undefined there (log of a zero base in the power rule) although the term vanishes.
template <class Node, class T>
T combine_derivatives(const Node& node, const T& a, const T& da, const T* b, const T* db,
                      const DerivativeTables<T>& tables, const T& zero, const T& one) {
    auto left = tables.left.find(node.id);
    if (b == nullptr) {
        if (left == tables.left.end()) throw_derivative_not_found(node.id);
        if (da == zero) return zero;
        return scale(left->second(a, zero), da, one);
    }
    auto right = tables.right.find(node.id);
    if (left == tables.left.end() || right == tables.right.end()) throw_derivative_not_found(node.id);
    // The left term is complete before the right rule runs.
    const T p = (da == zero) ? zero : scale(left->second(a, *b), da, one);
    const T q = (*db == zero) ? zero : scale(right->second(a, *b), *db, one);
    return p + q;
}

// Derivatives of every node of a subtree whose node values were recorded by evaluate, in the same
// post-order: each node's derivative follows from its children's values and derivatives.
template <class Node, class T>
T differentiate_recorded(const Node& root, const std::string& variable, const std::vector<T>& values,
                         const DerivativeTables<T>& tables, const T& zero, const T& one) {
    struct Frame {
        const Node* node;
        bool expanded;
    };
    struct Operand {
        std::size_t value;  // index into values
        T derivative;
    };
    std::vector<Frame> frames{{&root, false}};
    std::vector<Operand> operands;
    std::size_t next_value = 0;
    while (!frames.empty()) {
        Frame& frame = frames.back();
        const Node* node = frame.node;
        if (node->kind == 'f' && !frame.expanded) {
            frame.expanded = true;
            if (node->right_child != nullptr) frames.push_back({node->right_child, false});
            frames.push_back({node->left_child, false});
            continue;
        }
        frames.pop_back();
        const std::size_t own = next_value++;
        if (node->kind == 'v') {
            operands.push_back({own, node->id == variable ? one : zero});
        } else if (node->kind == 'n') {
            operands.push_back({own, zero});
        } else if (node->right_child != nullptr) {
            Operand right = std::move(operands.back());
            operands.pop_back();
            Operand& left = operands.back();
            left.derivative = combine_derivatives(*node, values[left.value], left.derivative,
                                                  &values[right.value], &right.derivative, tables, zero, one);
            left.value = own;
        } else {
            Operand& argument = operands.back();
            argument.derivative = combine_derivatives<Node, T>(*node, values[argument.value],
                                                               argument.derivative, nullptr, nullptr,
                                                               tables, zero, one);
            argument.value = own;
        }
    }
    return std::move(operands.back().derivative);
}

// Partial derivative by one variable, with every operand value and every derivative met in the
// order of the recursive definition: at a function node the left operand's value, then its
// derivative, then the right operand's value and derivative, then the node's own rules. Each
// node's value is computed once.
template <class Node, class T>
T differentiate(const Node& root, const std::string& variable, const std::map<std::string, T>& values,
                const DerivativeTables<T>& tables, const T& zero, const T& one) {
    switch (root.kind) {
        case 'v':
            return root.id == variable ? one : zero;
        case 'n':
            return zero;
        case 'f':
            break;
        default:
            throw std::runtime_error(messages::format_message(
                messages::kDerivativeUnknownKind, {root.id, std::string(1, root.kind)}));
    }
    if (root.left_child == nullptr) throw_derivative_not_found(root.id);
    std::vector<T> record;
    auto operand = [&](const Node& child, T* value, T* derivative) {
        record.clear();
        *value = evaluate(child, values, tables.two_args, tables.one_arg, &record);
        *derivative = differentiate_recorded(child, variable, record, tables, zero, one);
    };
    T a = zero, da = zero;
    operand(*root.left_child, &a, &da);
    if (root.right_child == nullptr)
        return combine_derivatives<Node, T>(root, a, da, nullptr, nullptr, tables, zero, one);
    T b = zero, db = zero;
    operand(*root.right_child, &b, &db);
    return combine_derivatives(root, a, da, &b, &db, tables, zero, one);
}

}  // namespace velmora::evaluation
