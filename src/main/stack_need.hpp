#pragma once

#include <cstddef>

namespace velmora {

// Stack bytes a parse or request took below its entry, the most over every operator and function,
// value and derivative, and result format (bench/stack_need); in precision-step order.
struct MeasuredStackNeed {
    unsigned int digits;
    std::size_t real;
    std::size_t complex;
};
inline constexpr MeasuredStackNeed kMeasuredStackNeed[] = {
    {16, 16560, 7808},     {24, 16576, 7792},     {32, 16560, 7792},     {48, 16832, 8288},
    {64, 16832, 8288},     {96, 17024, 8368},     {128, 17232, 9336},    {192, 17536, 10936},
    {256, 17920, 13752},   {384, 25608, 35064},   {512, 31544, 46648},   {768, 42872, 66040},
    {1024, 54776, 91192},  {2048, 99832, 183944}, {3072, 146040, 272744}, {4096, 196216, 382136},
    {6144, 288504, 570168}, {8192, 388856, 798904},
};

// The measured need with room for arguments and paths the measurement did not take.
constexpr std::size_t request_stack_need(unsigned int digits, bool is_complex) {
    for (const auto& step : kMeasuredStackNeed) {
        if (step.digits == digits) return (is_complex ? step.complex : step.real) * 3 / 2 + 32768;
    }
    return 0;
}

}  // namespace velmora
