// The validator of every option that takes a count or a size: a whole number in a range, refused
// with the range in words ("--dpi: abc is not a whole number from 1 to 9600"), where CLI11's
// own range check calls any text "not in range".
#pragma once

#include <CLI/CLI.hpp>

#include <charconv>
#include <string>
#include <system_error>

inline CLI::Validator wholeNumber(long long low, long long high) {
    const std::string range = std::to_string(low) + " to " + std::to_string(high);
    return CLI::Validator(
        [low, high, range](std::string& text) -> std::string {
            long long value = 0;
            const char* end = text.data() + text.size();
            const auto [at, failure] = std::from_chars(text.data(), end, value);
            if (failure == std::errc() && at == end && value >= low && value <= high)
                return {};
            return text + " is not a whole number from " + range;
        },
        "INT in [" + std::to_string(low) + " - " + std::to_string(high) + "]");
}
