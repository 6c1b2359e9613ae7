// The floor for bench_velmora.py: the benchmark's workloads computed directly with the number
// types the module uses, with no parser, tree or tables in between.
//
// Built once per step (-DFLOOR_STEP=64) so the steps compile in parallel.
// Usage: floor TARGET_SECONDS JOB...   where JOB is workload:step, e.g. arith:64
// Prints one line per job and request: "workload step request seconds_per_iteration".
//
// Requests:
//   arith   the expression on values already held as numbers
//   get     value texts read, the expression, the result written as text (as get does)
//   float   values from doubles, the expression, the result as text (as get_from_float does)
//   darith  value and derivative by x in forward mode on numbers already held
//   deriv   value texts read, forward-mode derivative by x, the derivative as text

#include <boost/multiprecision/cpp_bin_float.hpp>
#include <boost/multiprecision/cpp_complex.hpp>
#include <boost/multiprecision/cpp_dec_float.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

namespace mp = boost::multiprecision;

#ifndef FLOOR_STEP
#error "FLOOR_STEP must name the precision step to build"
#endif

template <unsigned N>
using real_t = mp::number<mp::cpp_dec_float<N>, mp::et_off>;
template <unsigned N>
using part_t = mp::number<mp::cpp_bin_float<N, mp::digit_base_10>, mp::et_off>;
template <unsigned N>
using complex_t = mp::number<mp::complex_adaptor<mp::cpp_bin_float<N, mp::digit_base_10>>, mp::et_off>;

// Same variable values as the script.
const char* const kXText = "1.3";
const char* const kYText = "0.7";
const double kXDouble = 1.3;
const double kYDouble = 0.7;
// Chain of 1,000 operators: x, then 333 times "+x*y-x", then "+x".
const int kChainRepeats = 333;

// Forward-mode dual number. A derivative known to be zero is skipped, as the module skips a rule
// whose operand derivative is exactly zero.
template <class T>
struct Dual {
    T v;
    T d;
    bool zero_d;
};

template <class T>
Dual<T> constant(const T& v) { return {v, T(0), true}; }
template <class T>
Dual<T> variable(const T& v) { return {v, T(1), false}; }

template <class T>
Dual<T> operator+(const Dual<T>& a, const Dual<T>& b) {
    if (a.zero_d) return {a.v + b.v, b.d, b.zero_d};
    if (b.zero_d) return {a.v + b.v, a.d, false};
    return {a.v + b.v, a.d + b.d, false};
}
template <class T>
Dual<T> operator-(const Dual<T>& a, const Dual<T>& b) {
    if (a.zero_d) return {a.v - b.v, b.zero_d ? b.d : T(-b.d), b.zero_d};
    if (b.zero_d) return {a.v - b.v, a.d, false};
    return {a.v - b.v, a.d - b.d, false};
}
template <class T>
Dual<T> operator*(const Dual<T>& a, const Dual<T>& b) {
    if (a.zero_d && b.zero_d) return constant(T(a.v * b.v));
    if (a.zero_d) return {a.v * b.v, a.v * b.d, false};
    if (b.zero_d) return {a.v * b.v, a.d * b.v, false};
    return {a.v * b.v, a.d * b.v + a.v * b.d, false};
}
template <class T>
Dual<T> operator/(const Dual<T>& a, const Dual<T>& b) {
    T q = a.v / b.v;
    if (a.zero_d && b.zero_d) return constant(q);
    if (b.zero_d) return {q, a.d / b.v, false};
    if (a.zero_d) return {q, -(q * b.d) / b.v, false};
    return {q, (a.d - q * b.d) / b.v, false};
}
template <class T>
Dual<T> sin(const Dual<T>& a) {
    using mp::cos;
    using mp::sin;
    if (a.zero_d) return constant(T(sin(a.v)));
    return {sin(a.v), cos(a.v) * a.d, false};
}
template <class T>
Dual<T> exp(const Dual<T>& a) {
    using mp::exp;
    T e = exp(a.v);
    if (a.zero_d) return constant(e);
    return {e, e * a.d, false};
}
template <class T>
Dual<T> log(const Dual<T>& a) {
    using mp::log;
    if (a.zero_d) return constant(T(log(a.v)));
    return {log(a.v), a.d / a.v, false};
}
template <class T>
Dual<T> sqrt(const Dual<T>& a) {
    using mp::sqrt;
    T s = sqrt(a.v);
    if (a.zero_d) return constant(s);
    return {s, a.d / (s + s), false};
}

// The workloads, grouped as the module's parser groups them (each operator character is its own
// precedence level, lowest first: + - * /), so both do the same operations.
template <class N>
N w_x(const N& x, const N&, const N&) { return x; }
template <class N>
N w_arith(const N& x, const N& y, const N& one) { return (x + y) * ((x - y) / (x * y + one)); }
template <class N>
N w_mix(const N& x, const N& y, const N&) {
    using mp::exp;
    using mp::log;
    using mp::sin;
    using mp::sqrt;
    return sin(x) * exp(y) + (log(x + y) - sqrt(x));
}
template <class N>
N w_sqrtmix(const N& x, const N& y, const N&) {
    using mp::sqrt;
    return sqrt(x) * y + (sqrt(x + y) - x / y);
}
template <class N>
N w_chain(const N& x, const N& y, const N&) {
    N acc = x;
    for (int k = 0; k < kChainRepeats; ++k) acc = acc + (x * y - x);
    return acc + x;
}
// Complex workloads: the third argument is the imaginary unit.
template <class N>
N w_carith(const N& x, const N& y, const N& i) { return (x + i) * ((y - i) / (x * y + i)); }
template <class N>
N w_cmix(const N& x, const N& y, const N& i) {
    using mp::exp;
    using mp::sqrt;
    (void)y;
    return exp(i * x) + sqrt(x + i);
}

// Keeps results observable so the optimiser cannot drop the work.
volatile std::size_t g_sink = 0;
template <class V>
void keep(const V& value) { asm volatile("" : : "g"(&value) : "memory"); }

// Same scheme as the script: the fastest of three batches that together take about target.
double time_per_iteration(double target, const std::function<void()>& body) {
    using clock = std::chrono::steady_clock;
    const int batches = 3;
    body();  // first use fills the number library's constant caches
    auto t0 = clock::now();
    body();
    double once = std::chrono::duration<double>(clock::now() - t0).count();
    long n = once > 0 ? static_cast<long>(target / batches / once) : 1000000;
    if (n < 1) return once;
    if (n > 10000000) n = 10000000;
    double best = 0;
    for (int b = 0; b < batches; ++b) {
        t0 = clock::now();
        for (long k = 0; k < n; ++k) body();
        double per = std::chrono::duration<double>(clock::now() - t0).count() / n;
        if (b == 0 || per < best) best = per;
    }
    return best;
}

void report(const std::string& workload, unsigned step, const char* request, double seconds) {
    std::printf("%s %u %s %.9e\n", workload.c_str(), step, request, seconds);
    std::fflush(stdout);
}

template <unsigned S, class F, class FD>
void run_real(const std::string& name, double target, F f, FD fd) {
    using T = real_t<S>;
    const T one(1);
    const T x(kXText), y(kYText);
    report(name, S, "arith", time_per_iteration(target, [&] { keep(f(x, y, one)); }));
    report(name, S, "get", time_per_iteration(target, [&] {
        T xv(kXText), yv(kYText);
        g_sink = g_sink + f(xv, yv, one).str(0, std::ios_base::fmtflags(0)).size();
    }));
    report(name, S, "float", time_per_iteration(target, [&] {
        T xv(kXDouble), yv(kYDouble);
        g_sink = g_sink + f(xv, yv, one).str(0, std::ios_base::fmtflags(0)).size();
    }));
    const Dual<T> cone = constant(one);
    const Dual<T> dx = variable(x), dy = constant(y);
    report(name, S, "darith", time_per_iteration(target, [&] { keep(fd(dx, dy, cone)); }));
    report(name, S, "deriv", time_per_iteration(target, [&] {
        Dual<T> xv = variable(T(kXText)), yv = constant(T(kYText));
        g_sink = g_sink + fd(xv, yv, cone).d.str(0, std::ios_base::fmtflags(0)).size();
    }));
}

template <class C>
std::string complex_text(const C& z) {
    return z.real().str(0, std::ios_base::fmtflags(0)) + "+i*(" + z.imag().str(0, std::ios_base::fmtflags(0)) + ")";
}
template <class C>
std::string complex_derivative_text(const C& z) {
    std::string real = z.real().str(0, std::ios_base::fmtflags(0));
    if (z.imag().is_zero()) return real;
    return "(" + real + "," + z.imag().str(0, std::ios_base::fmtflags(0)) + ")";
}

template <unsigned S, class F, class FD>
void run_complex(const std::string& name, double target, F f, FD fd) {
    using C = complex_t<S>;
    using P = part_t<S>;
    const C i(P(0), P(1));
    const C x(P(kXText), P(0)), y(P(kYText), P(0));
    report(name, S, "arith", time_per_iteration(target, [&] { keep(f(x, y, i)); }));
    report(name, S, "get", time_per_iteration(target, [&] {
        C xv(P(kXText), P(0)), yv(P(kYText), P(0));
        g_sink = g_sink + complex_text(f(xv, yv, i)).size();
    }));
    report(name, S, "float", time_per_iteration(target, [&] {
        C xv(P(kXDouble), P(0)), yv(P(kYDouble), P(0));
        g_sink = g_sink + complex_text(f(xv, yv, i)).size();
    }));
    const Dual<C> ci = constant(i);
    const Dual<C> dx = variable(x), dy = constant(y);
    report(name, S, "darith", time_per_iteration(target, [&] { keep(fd(dx, dy, ci)); }));
    report(name, S, "deriv", time_per_iteration(target, [&] {
        Dual<C> xv = variable(C(P(kXText), P(0))), yv = constant(C(P(kYText), P(0)));
        g_sink = g_sink + complex_derivative_text(fd(xv, yv, ci).d).size();
    }));
}

#define REAL_WORKLOAD(W) \
    if (name == #W) return run_real<S>(name, target, w_##W<T>, w_##W<Dual<T>>)
#define COMPLEX_WORKLOAD(W) \
    if (name == #W) return run_complex<S>(name, target, w_##W<C>, w_##W<Dual<C>>)

template <unsigned S>
void run_job(const std::string& name, double target) {
    using T = real_t<S>;
    using C = complex_t<S>;
    REAL_WORKLOAD(x);
    REAL_WORKLOAD(arith);
    REAL_WORKLOAD(mix);
    REAL_WORKLOAD(sqrtmix);
    REAL_WORKLOAD(chain);
    COMPLEX_WORKLOAD(carith);
    COMPLEX_WORKLOAD(cmix);
    throw std::invalid_argument("unknown workload: " + name);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s TARGET_SECONDS workload:step...\n", argv[0]);
        return 2;
    }
    const double target = std::atof(argv[1]);
    try {
        for (int k = 2; k < argc; ++k) {
            const std::string job = argv[k];
            const auto colon = job.find(':');
            if (colon == std::string::npos) throw std::invalid_argument("bad job: " + job);
            const std::string name = job.substr(0, colon);
            const unsigned step = static_cast<unsigned>(std::stoul(job.substr(colon + 1)));
            if (step != FLOOR_STEP) throw std::invalid_argument("this floor is built for another step: " + job);
            run_job<FLOOR_STEP>(name, target);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "floor: %s\n", error.what());
        return 1;
    }
    return 0;
}
