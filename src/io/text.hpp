// Delimited text files: lines of numbers, written as integer or shortest
// float texts and read back leniently (pieces that are not numbers are
// dropped).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/array.hpp"

namespace tessary::io {

// Integer texts when `fmt` holds "%d" or "%i", shortest float texts else.
bool integer_format(std::string_view fmt) noexcept;
// Appends the text of one value in the chosen mode.
void append_text_value(std::string& out, double x, bool integer);

// Parses one trimmed piece by the number grammar (optional sign, "inf",
// "infinity", "nan", or decimal digits with at most one point and an
// optional exponent); false when it is not a number.
bool parse_text_number(std::string_view piece, double& out) noexcept;

void save_text(std::string_view path, const View& v, std::string_view fmt, std::string_view delimiter);
// The rows of a text file as a (0,), (rows,) or (rows, columns) array.
Float64Array load_text(std::string_view path, std::optional<std::string_view> delimiter, std::uint64_t skiprows);

}  // namespace tessary::io
