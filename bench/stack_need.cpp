// Measures how many bytes of thread stack a request needs, per precision step and kind, so that a
// request can be moved onto a stack of its own when the caller has less left.
//
// Each workload runs in a forked child, so the number library's one-time caches are filled inside
// the request as in a fresh process, on a thread whose stack is painted with a byte pattern: the
// lowest changed byte gives the depth reached. The depth of an empty request on the same kind of
// thread (its start, static TLS placed at the stack's top) is subtracted, so a figure is what the
// request needs below its call.
//
// Usage: stack_need [--steps 16,24] [--kinds real,complex] [--ops sin,^,format,literal]
//                   [--jobs N] [--table FILE]
// Writes one line per workload to the table (default stack_need.tsv), then the largest need per
// step and kind to stdout, with a least-squares line bytes = a + b * digits per kind.

#include <pthread.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "main/velmora.hpp"

namespace {

using velmora::Velmora;

enum Request { kNone, kConstruct, kGetText, kGetDouble, kDerivative };
const char* const kRequestNames[] = {"none", "construct", "get", "get_float", "derivative"};

// Operators are written x?y, in complex (x+i)?(y-i); functions f(x), in complex f(x+i*y).
const char* const kOps[] = {"+", "-", "*", "/", "^", "|", "&", "=", ">", "<", "sin", "asin",
                            "cos", "acos", "tan", "atan", "log", "sqrt", "exp", "sign", "abs"};
const std::set<std::string> kRealOnly = {">", "<", "sign"};  // a complex expression refuses them
struct ValueSet { std::string x, y; };
const ValueSet kValueSets[] = {{"0.3", "0.7"}, {"1.7", "2.5"}, {"123.456", "-3"}};
const ValueSet kHugeValues = {"9.87e99990", "1.01"};  // near the largest that fixed notation writes
// digits and flags (fixed 4, scientific 256) of the formatting workloads
const long kFormats[][2] = {{0, 4}, {0, 256}, {20000, 0}, {20000, 4}, {20000, 256}};

struct Job {
    unsigned step;
    bool complex;
    Request request;
    std::string expression, shown;  // shown: the expression with a long literal abbreviated
    ValueSet values;
    long digits;
    unsigned flags;
};
struct Outcome {
    long used;  // bytes from the top of the stack to the lowest changed byte
    double seconds;
    bool threw;
};

constexpr std::size_t kStackSize = std::size_t(64) << 20;
constexpr unsigned char kPaint = 0xA5;

// What the measured thread gets: everything but the request itself is made before it starts.
struct Task {
    const Job& job;
    const Velmora& prepared;
    std::map<std::string, std::string> texts;
    std::map<std::string, double> doubles;
    bool threw;
};

void* perform(void* argument) {
    Task& task = *static_cast<Task*>(argument);
    const Job& job = task.job;
    try {
        switch (job.request) {
            case kNone: break;
            case kConstruct: Velmora(job.expression, job.step, 'i', false); break;
            case kGetText: task.prepared.get(task.texts, job.digits, job.flags); break;
            case kGetDouble: task.prepared.get(task.doubles, job.digits, job.flags); break;
            case kDerivative:
                task.prepared.get_derivative("x", task.texts, job.digits, job.flags);
                break;
        }
    } catch (...) {
        task.threw = true;  // a failing request counts too: it used the stack before it threw
    }
    return nullptr;
}

// In the child: runs the request on a painted stack and finds the lowest byte it changed.
Outcome measure(const Job& job) {
    const bool parses = job.request == kConstruct || job.request == kNone;
    const Velmora prepared(parses ? "x" : job.expression, job.step, 'i', false);
    Task task{job, prepared, {{"x", job.values.x}, {"y", job.values.y}}, {}, false};
    if (job.request == kGetDouble)
        task.doubles = {{"x", std::stod(job.values.x)}, {"y", std::stod(job.values.y)}};
    const long page = sysconf(_SC_PAGESIZE);
    void* mapped = mmap(nullptr, kStackSize + page, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapped == MAP_FAILED) _exit(2);
    auto* region = static_cast<unsigned char*>(mapped);
    mprotect(region, page, PROT_NONE);  // an overflow faults instead of writing past the region
    unsigned char* low = region + page;
    std::memset(low, kPaint, kStackSize);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, low, kStackSize);
    const auto start = std::chrono::steady_clock::now();
    pthread_t thread;
    if (pthread_create(&thread, &attributes, perform, &task) != 0) _exit(2);
    pthread_join(thread, nullptr);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const unsigned char* lowest = low;
    while (lowest < low + kStackSize && *lowest == kPaint) ++lowest;
    return {long(low + kStackSize - lowest), elapsed.count(), task.threw};
}

void add_jobs(unsigned step, bool complex, const std::set<std::string>& ops,
              std::vector<Job>* jobs) {
    const auto wanted = [&](const std::string& key) { return ops.empty() || ops.count(key) > 0; };
    const auto add = [&](Request request, const std::string& expression, const std::string& shown,
                         const ValueSet& values, long digits = 0, long flags = 0) {
        jobs->push_back(
            {step, complex, request, expression, shown, values, digits, unsigned(flags)});
    };
    for (const std::string op : kOps) {
        if (!wanted(op) || (complex && kRealOnly.count(op) > 0)) continue;
        const std::string expression = op.size() > 1 ? op + (complex ? "(x+i*y)" : "(x)")
                                       : complex     ? "(x+i)" + op + "(y-i)"
                                                     : "x" + op + "y";
        add(kConstruct, expression, expression, kValueSets[0]);
        for (const ValueSet& values : kValueSets)  // out of a domain too: such requests run as well
            for (Request request : {kGetText, kGetDouble, kDerivative})
                add(request, expression, expression, values);
    }
    const std::string product = complex ? "(x+i)*(y-i)" : "x*y";
    if (wanted("format")) {
        for (const ValueSet& values : {kValueSets[0], kValueSets[2], kHugeValues})
            for (const auto& format : kFormats)
                add(kGetText, product, product, values, format[0], format[1]);
    }
    if (wanted("literal")) {  // a literal and a value text of all the step's digits
        std::string digits = "1.";
        for (unsigned i = 1; i < step; ++i) digits += char('0' + (i + 1) % 10);
        const std::string tail = complex ? "*(x+i*y)" : "*x";
        const std::string shown = "1.23...(" + std::to_string(step) + " digits)";
        for (Request request : {kConstruct, kGetText, kDerivative})
            add(request, digits + tail, shown + tail, kValueSets[0]);
        add(kGetText, product, product + " x=" + shown, {digits, "0.7"});
    }
}

std::string describe(const Job& job) {
    return std::string(job.complex ? "complex\t" : "real\t") + kRequestNames[job.request] + "\t" +
           job.shown + "\t" + job.values.x.substr(0, 12) + "\t" + job.values.y + "\t" +
           std::to_string(job.digits) + "\t" + std::to_string(job.flags);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<unsigned> steps(std::begin(velmora::kPrecisions), std::end(velmora::kPrecisions));
    std::vector<bool> kinds{false, true};
    std::set<std::string> ops;
    std::size_t parallel = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
    std::string table_path = "stack_need.tsv";
    if (argc % 2 == 0) return std::fprintf(stderr, "options take one value each\n"), 2;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        std::vector<std::string> items;
        std::stringstream list(argv[i + 1]);
        for (std::string item; std::getline(list, item, ',');) items.push_back(item);
        if (option == "--steps") steps.clear();
        if (option == "--kinds") kinds.clear();
        for (const auto& item : items) {
            if (option == "--steps") steps.push_back(unsigned(std::stoul(item)));
            else if (option == "--kinds") kinds.push_back(item == "complex");
            else if (option == "--ops") ops.insert(item);
            else if (option == "--jobs") parallel = std::max(1UL, std::stoul(item));
            else if (option == "--table") table_path = item;
            else return std::fprintf(stderr, "unknown option %s\n", option.c_str()), 2;
        }
    }
    std::sort(steps.rbegin(), steps.rend());  // the slowest first, so that long workloads overlap
    std::vector<Job> jobs{{steps.back(), false, kNone, "", "(empty)", kValueSets[0], 0, 0}};
    for (unsigned step : steps)
        for (bool complex : kinds) add_jobs(step, complex, ops, &jobs);

    FILE* table = std::fopen(table_path.c_str(), "w");
    if (table == nullptr) return 2;
    std::fprintf(table, "step\tkind\trequest\texpression\tx\ty\tdigits\tflags\tbytes\tseconds\t"
                        "outcome\n");
    long baseline = -1;
    std::map<std::pair<bool, unsigned>, std::pair<long, std::string>> largest;  // by kind and step
    std::map<pid_t, std::pair<std::size_t, int>> running;  // child: its job, its pipe's read end
    for (std::size_t next = 0; next < jobs.size() || !running.empty();) {
        // The baseline finishes before any workload starts.
        while (next < jobs.size() && running.size() < (baseline < 0 ? 1 : parallel)) {
            int ends[2];
            if (pipe(ends) != 0) return 2;
            std::fflush(nullptr);
            const pid_t child = fork();
            if (child == 0) {
                const Outcome outcome = measure(jobs[next]);
                _exit(write(ends[1], &outcome, sizeof outcome) == sizeof outcome ? 0 : 2);
            }
            close(ends[1]);
            running[child] = {next++, ends[0]};
        }
        int status = 0;
        const pid_t child = waitpid(-1, &status, 0);
        if (running.count(child) == 0) continue;
        const auto [index, input] = running[child];
        running.erase(child);
        Outcome outcome{};
        const bool reported = read(input, &outcome, sizeof outcome) == sizeof outcome;
        close(input);
        std::string result = outcome.threw ? "threw" : "ok";
        if (!reported && WIFSIGNALED(status)) result = "signal " + std::to_string(WTERMSIG(status));
        if (!reported && !WIFSIGNALED(status)) result = "failed";
        if (index == 0 && !reported) return 1;
        if (index == 0) baseline = outcome.used;
        // A crash (an overflow of the whole region) counts as the region's size.
        const long bytes = reported ? outcome.used - baseline : long(kStackSize);
        const Job& job = jobs[index];
        std::fprintf(table, "%u\t%s\t%ld\t%.3f\t%s\n", job.step, describe(job).c_str(), bytes,
                     outcome.seconds, result.c_str());
        std::fflush(table);
        auto& best = largest[{job.complex, job.step}];
        if (index > 0 && bytes > best.first) best = {bytes, describe(job) + "\t" + result};
    }
    std::fclose(table);

    std::printf("baseline %ld bytes (thread start and an empty request)\n", baseline);
    std::printf("step\tbytes\tkind\trequest\texpression\tx\ty\tdigits\tflags\toutcome\n");
    for (bool complex : {false, true}) {
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (const auto& [key, best] : largest) {
            if (key.first != complex) continue;
            std::printf("%u\t%ld\t%s\n", key.second, best.first, best.second.c_str());
            n += 1, sx += key.second, sy += best.first, sxx += double(key.second) * key.second;
            sxy += double(key.second) * best.first;
        }
        if (n >= 2 && n * sxx != sx * sx) {
            const double b = (n * sxy - sx * sy) / (n * sxx - sx * sx), a = (sy - b * sx) / n;
            std::printf("%s: bytes ~ %.0f + %.2f * digits (least squares over these steps)\n",
                        complex ? "complex" : "real", a, b);
        }
    }
    return 0;
}
