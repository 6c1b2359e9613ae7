#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>

#include <boost/variant.hpp>

#include "evaluator/common/number_text.hpp"
#include "evaluator/complex/tarvik_complex.hpp"
#include "evaluator/real/tarvik.hpp"
#include "main/precision_steps.hpp"

namespace velmora {

// The evaluator types are instantiated once each, in their own translation units.
#define VELMORA_EXTERN_EVALUATORS(digits)                 \
    extern template class tarvik<real_number<digits>>;     \
    extern template class tarvik_complex<complex_number<digits>>;
VELMORA_PRECISION_STEPS(VELMORA_EXTERN_EVALUATORS)
#undef VELMORA_EXTERN_EVALUATORS

// Refuses digits outside 0 to kMaxDigits with std::invalid_argument naming the bound.
void check_digits(long digits);

namespace detail {
template <template <class> class Evaluator, template <unsigned> class Number, std::size_t... I>
boost::variant<std::shared_ptr<Evaluator<Number<kPrecisions[I]>>>...> evaluator_variant(
    std::index_sequence<I...>);
}  // namespace detail

// One alternative per precision step, in kPrecisions order: the alternative index is the step index.
using RealEvalVariant = decltype(detail::evaluator_variant<tarvik, real_number>(
    std::make_index_sequence<kPrecisionsLength>{}));
using ComplexEvalVariant = decltype(detail::evaluator_variant<tarvik_complex, complex_number>(
    std::make_index_sequence<kPrecisionsLength>{}));

// The expression object: a prepared expression text, its precision step and its parsed tree, real
// or complex.
class Velmora {
 public:
    Velmora(const std::string& expression, unsigned int precision, char imaginary_unit,
            bool case_insensitive);
    Velmora(const Velmora& other);

    void set_precision(unsigned int precision);
    void set_expression(const std::string& expression);
    unsigned int get_precision() const;
    std::string get_expression() const;

    std::string get(const std::map<std::string, std::string>& variables_to_values, long digits,
                    unsigned int format) const;
    std::string get(const std::map<std::string, double>& variables_to_values, long digits,
                    unsigned int format) const;
    std::string get_derivative(std::string variable,
                               const std::map<std::string, std::string>& variables_to_values,
                               long digits, unsigned int format) const;
    std::unordered_set<std::string> variables() const;
    Velmora* copy();
    // Bytes this object holds outside itself: its text and its expression trees.
    std::size_t native_size() const noexcept;

    // The number of collections the module had run under PyPy when this object was born
    // (main/native_memory): kept in the object, as a table beside it would cost an allocation per
    // object. Not copied.
    std::uint64_t memory_generation = 0;

 private:
    struct State {
        unsigned int requested_precision;
        unsigned int precision;
        std::string expression;
        bool is_complex;
    };

    void prepare_precision(const unsigned int& precision);
    void prepare_expression(const std::string& expression);
    template <std::size_t I = 0>
    void init_eval();
    // Stack bytes a parse or request at the current step and kind may take.
    std::size_t stack_need() const;
    // Applies a request's visitor to the evaluator of the current kind, on stack enough for it.
    template <class Visitor>
    std::string request(const Visitor& visitor) const;
    // Runs a change; on failure the object is restored to what it was.
    template <class Change>
    void change(Change change);

    unsigned int requested_precision_;
    unsigned int precision_;
    std::string expression_;
    char imaginary_unit_;
    bool is_complex_;
    bool case_insensitive_;
    RealEvalVariant real_eval_;
    ComplexEvalVariant complex_eval_;
};

}  // namespace velmora
