/*
 * Holds one expression as prepared text plus a parsed evaluator tree at a fixed precision step,
 * real or complex, and answers value, derivative and variable requests on it. The constructor and
 * each setter run prepare_precision and prepare_expression, then init_eval parses on a stack sized
 * by stack_need for the current step and kind. change restores the scalar fields if any step
 * throws. Requests apply one of the visitors below to the variant of the current kind; the
 * visitors pick the evaluator type at compile time and format its result.
 */
#include "main/velmora.hpp"

#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "evaluator/common/tree_ownership.hpp"
#include "main/call_stack.hpp"
#include "main/expression_text.hpp"
#include "main/stack_need.hpp"
#include "messages.hpp"

namespace velmora {

namespace {

// Picks the complex branch of the visitors at compile time: true only for tarvik_complex
// instantiations.
template <class E>
struct is_complex_evaluator : std::false_type {};
template <class T>
struct is_complex_evaluator<tarvik_complex<T>> : std::true_type {};

template <class E>
const E& evaluator_of(const std::shared_ptr<E>& eval) {
    // Only a failed change could leave a variant empty, and changes restore the object on failure.
    if (!eval) throw std::runtime_error(messages::kNoEvaluator);
    return *eval;
}

// Value requests: the real result text, or "real part+i*(imaginary part)".
template <class V>
class GetCalculatedStringVisitor : public boost::static_visitor<std::string> {
 public:
    // Holds a reference to the caller's values map, so it must be applied while that map lives, as
    // get does at once.
    GetCalculatedStringVisitor(const std::map<std::string, V>& values, long digits, unsigned int flags)
        : values_(values), digits_(digits), flags_(flags) {}

    template <class E>
    std::string operator()(const std::shared_ptr<E>& eval) const {
        const auto value = evaluator_of(eval).calculate(values_, E::functionsTwoArgs, E::functionsOneArg);
        // For a complex value whose parts format as 1 and -2, this gives "1+i*(-2)"; the real
        // branch gives a single text.
        if constexpr (is_complex_evaluator<E>::value) {
            return E::to_text(value.real(), digits_, flags_) + "+i*(" +
                   E::to_text(value.imag(), digits_, flags_) + ")";
        } else {
            return E::to_text(value, digits_, flags_);
        }
    }

 private:
    const std::map<std::string, V>& values_;
    long digits_;
    unsigned int flags_;
};

// Derivative requests: the real result text, or the complex number's own form: the real part
// alone when the imaginary part is zero, else "(real,imaginary)".
class GetCalculatedDerivativeStringVisitor : public boost::static_visitor<std::string> {
 public:
    // Both references point at get_derivative's parameter and argument, which outlive the single
    // request this visitor serves.
    GetCalculatedDerivativeStringVisitor(const std::string& variable,
                                         const std::map<std::string, std::string>& values, long digits,
                                         unsigned int flags)
        : variable_(variable), values_(values), digits_(digits), flags_(flags) {}

    template <class E>
    std::string operator()(const std::shared_ptr<E>& eval) const {
        const auto value = evaluator_of(eval).calculate_derivative(
            variable_, values_, E::functionsTwoArgs, E::functionsOneArg, E::functionsTwoArgsDLeft,
            E::functionsTwoArgsDRight);
        if constexpr (is_complex_evaluator<E>::value) {
            const std::string real = E::to_text(value.real(), digits_, flags_);
            // A zero imaginary part prints as the real text alone, e.g. "3"; otherwise parts 3 and
            // -1 give "(3,-1)".
            if (value.imag().is_zero()) return real;
            return "(" + real + "," + E::to_text(value.imag(), digits_, flags_) + ")";
        } else {
            return E::to_text(value, digits_, flags_);
        }
    }

 private:
    const std::string& variable_;
    const std::map<std::string, std::string>& values_;
    long digits_;
    unsigned int flags_;
};

class CollectVariablesVisitor : public boost::static_visitor<void> {
 public:
    explicit CollectVariablesVisitor(std::unordered_set<std::string>* names) : names_(names) {}

    template <class E>
    void operator()(const std::shared_ptr<E>& eval) const {
        // Called only for its check: it throws kNoEvaluator on an empty pointer instead of letting
        // the next line dereference null.
        evaluator_of(eval);
        eval->collect_variables(names_);
    }

 private:
    std::unordered_set<std::string>* names_;
};

// Fills a variant of the same kind with a deep copy of the visited evaluator.
template <class V>
class InitEvalFromCopyVisitor : public boost::static_visitor<void> {
 public:
    explicit InitEvalFromCopyVisitor(V* destination) : destination_(destination) {}

    template <class E>
    void operator()(const std::shared_ptr<E>& eval) const {
        // An empty source leaves the destination at its default, an empty pointer at the first
        // step, so later requests on the copy throw kNoEvaluator.
        if (eval) set_eval(destination_, eval.get());
    }

    template <class E>
    static void set_eval(V* destination, const E* source) {
        *destination = std::make_shared<E>(*source);
    }

 private:
    V* destination_;
};

}  // namespace

// Both bounds are inclusive; -1 or kMaxDigits+1 throw, naming kMaxDigits and the value given.
void check_digits(long digits) {
    if (digits < 0 || digits > kMaxDigits) {
        throw std::invalid_argument(messages::format_message(
            messages::kDigitsOutOfRange, {std::to_string(kMaxDigits), std::to_string(digits)}));
    }
}

// Each variant starts as its first alternative holding an empty pointer; only the kind chosen by
// prepare_expression gets a tree. A throw from any step below leaves no object.
Velmora::Velmora(const std::string& expression, unsigned int precision, char imaginary_unit,
                 bool case_insensitive)
    : requested_precision_(0),
      precision_(kPrecisions[0]),
      expression_(),
      imaginary_unit_(imaginary_unit),
      is_complex_(false),
      case_insensitive_(case_insensitive),
      real_eval_(),
      complex_eval_() {
    // Order matters: stack_need reads precision_ and is_complex_, so both preparations must finish
    // before the parse.
    prepare_precision(precision);
    prepare_expression(expression);
    call_stack::with_stack(stack_need(), [this] { init_eval(); });
}

// Only the current kind's tree is deep-copied; the other variant stays empty, and
// memory_generation keeps its default of 0.
Velmora::Velmora(const Velmora& other)
    : requested_precision_(other.requested_precision_),
      precision_(other.precision_),
      expression_(other.expression_),
      imaginary_unit_(other.imaginary_unit_),
      is_complex_(other.is_complex_),
      case_insensitive_(other.case_insensitive_),
      real_eval_(),
      complex_eval_() {
    if (is_complex_) {
        boost::apply_visitor(InitEvalFromCopyVisitor<ComplexEvalVariant>(&complex_eval_), other.complex_eval_);
    } else {
        boost::apply_visitor(InitEvalFromCopyVisitor<RealEvalVariant>(&real_eval_), other.real_eval_);
    }
}

template <class Change>
void Velmora::change(Change change) {
    // The variants are not saved: init_eval assigns one only after its new tree is built, so a
    // failed parse leaves the old tree in place, matching the restored fields.
    const State saved{requested_precision_, precision_, expression_, is_complex_};
    try {
        change();
        call_stack::with_stack(stack_need(), [this] { init_eval(); });
    } catch (...) {
        requested_precision_ = saved.requested_precision;
        precision_ = saved.precision;
        expression_ = saved.expression;
        is_complex_ = saved.is_complex;
        throw;
    }
}

void Velmora::set_precision(unsigned int precision) {
    change([&] { prepare_precision(precision); });
}

void Velmora::set_expression(const std::string& expression) {
    change([&] { prepare_expression(expression); });
}

unsigned int Velmora::get_precision() const { return precision_; }

std::string Velmora::get_expression() const { return expression_; }

// Rounds up to the nearest step, e.g. 40 becomes 48 and 0 becomes 16; the value asked for is kept
// in requested_precision_.
void Velmora::prepare_precision(const unsigned int& precision) {
    const unsigned int largest = kPrecisions[kPrecisionsLength - 1];
    if (precision > largest) {
        requested_precision_ = precision;
        throw std::invalid_argument(messages::format_message(
            messages::kPrecisionTooLarge, {std::to_string(precision), std::to_string(largest)}));
    }
    std::size_t step = 0;
    while (kPrecisions[step] < precision) ++step;
    requested_precision_ = precision;
    precision_ = kPrecisions[step];
}

void Velmora::prepare_expression(const std::string& expression) {
    // Its is_complex result selects which variant init_eval fills.
    PreparedExpression prepared = velmora::prepare_expression(expression, imaginary_unit_, case_insensitive_);
    expression_ = std::move(prepared.text);
    is_complex_ = prepared.is_complex;
}

// Walks the steps at compile time, one instantiation per index, until kPrecisions[I] equals
// precision_; the alternative assigned is then index I. If no step matches, nothing is assigned.
template <std::size_t I>
void Velmora::init_eval() {
    if constexpr (I < kPrecisionsLength) {
        constexpr unsigned int digits = kPrecisions[I];
        if (precision_ != digits) {
            init_eval<I + 1>();
            return;
        }
        // The new tree is complete before it replaces the variant's previous one.
        if (is_complex_) {
            auto eval = std::make_shared<tarvik_complex<complex_number<digits>>>(std::string(expression_),
                                                                                imaginary_unit_);
            complex_eval_ = std::move(eval);
        } else {
            auto eval = std::make_shared<tarvik<real_number<digits>>>(std::string(expression_));
            // Only this kind's variant is replaced; the other kind keeps any tree from before a
            // change of expression, which native_size counts.
            real_eval_ = std::move(eval);
        }
    }
}

template <class Visitor>
std::string Velmora::request(const Visitor& visitor) const {
    // Evaluation and formatting both run inside call_stack::with_stack, with the same need as a
    // parse at this step and kind.
    return call_stack::with_stack(stack_need(), [&] {
        return is_complex_ ? boost::apply_visitor(visitor, complex_eval_)
                           : boost::apply_visitor(visitor, real_eval_);
    });
}

std::string Velmora::get(const std::map<std::string, std::string>& variables_to_values, long digits,
                         unsigned int format) const {
    check_digits(digits);
    const GetCalculatedStringVisitor<std::string> visitor(variables_to_values, digits, format);
    return request(visitor);
}

std::string Velmora::get(const std::map<std::string, double>& variables_to_values, long digits,
                         unsigned int format) const {
    check_digits(digits);
    const GetCalculatedStringVisitor<double> visitor(variables_to_values, digits, format);
    return request(visitor);
}

std::string Velmora::get_derivative(std::string variable,
                                    const std::map<std::string, std::string>& variables_to_values,
                                    long digits, unsigned int format) const {
    check_digits(digits);
    const GetCalculatedDerivativeStringVisitor visitor(variable, variables_to_values, digits, format);
    return request(visitor);
}

// Names come from the current kind's tree only, gathered on the caller's stack rather than through
// request.
std::unordered_set<std::string> Velmora::variables() const {
    std::unordered_set<std::string> names;
    const CollectVariablesVisitor visitor(&names);
    if (is_complex_) {
        boost::apply_visitor(visitor, complex_eval_);
    } else {
        boost::apply_visitor(visitor, real_eval_);
    }
    return names;
}

// Returns a heap object that the caller must delete or hand to an owner.
Velmora* Velmora::copy() { return new Velmora(*this); }

// request_stack_need returns 0 for a step missing from kMeasuredStackNeed, so the static_assert
// stops the build when a step is added without a measurement.
constexpr bool every_step_measured() {
    for (unsigned int digits : kPrecisions) {
        if (request_stack_need(digits, false) == 0 || request_stack_need(digits, true) == 0) return false;
    }
    return true;
}
static_assert(every_step_measured(), "every precision step needs its measured stack need");

// E.g. a real expression at 16 digits needs 16560*3/2+32768 = 57608 bytes.
std::size_t Velmora::stack_need() const { return request_stack_need(precision_, is_complex_); }

std::size_t Velmora::native_size() const noexcept {
    const auto tree = [](const auto& eval) { return eval ? tree_footprint(*eval) : std::size_t(0); };
    // Counts the object itself and its text buffer's capacity, then adds the trees of both
    // variants; an empty pointer adds 0.
    const std::size_t own = sizeof(Velmora) + expression_.capacity();
    try {
        // The tree of the kind left by a change of expression is held too, until replaced.
        return own + boost::apply_visitor(tree, complex_eval_) + boost::apply_visitor(tree, real_eval_);
    } catch (const std::bad_alloc&) {
        // Only a tree too deep for the walk's inline buffer needs the heap.
        return own;
    }
}

}  // namespace velmora
