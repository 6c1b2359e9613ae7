// Answers bench/fuzz_cost.py: what the fuzz target's cost guard does with a unit. Reads lines of
// "request precision new_precision values fixed expression-hex argument-hex" (the imaginary unit
// i, case counts), writes "request precision new_precision predicted-ms" for each.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "fuzz_cost.hpp"

namespace {

std::string unhex(const std::string& hex) {
    std::string text;
    for (std::size_t k = 0; k + 1 < hex.size(); k += 2)
        text += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
    return text;
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        int request = 0;
        unsigned int precision = 0, new_precision = 0;
        std::size_t values = 0;
        int fixed = 0;
        std::string expression, argument;
        in >> request >> precision >> new_precision >> values >> fixed >> expression >> argument;
        const fuzz_cost::Unit unit{request, fuzz_cost::shape_of(unhex(expression), 'i', false),
                                   fuzz_cost::shape_of(unhex(argument), 'i', false), values, fixed != 0};
        const fuzz_cost::Plan plan = fuzz_cost::affordable(unit, precision, new_precision);
        fuzz_cost::Unit ran = unit;
        ran.request = plan.request;
        std::printf("%d %u %u %.0f\n", plan.request, plan.precision, plan.new_precision,
                    fuzz_cost::cost_ms(ran, plan.precision, plan.new_precision));
        std::fflush(stdout);
    }
}
