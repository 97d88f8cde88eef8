// Whole-array texts: nested brackets with aligned fields and line wrapping.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "core/array.hpp"

namespace tessary::fmt {

// Writes the nested-bracket layout of an array of `shape` (rank >= 1) while
// its fields arrive one by one in logical row-major order. Rows are broken
// before a field that would pass the line width, continuation lines start
// under the first field of their row, and blocks of rank d are separated by
// d - 1 empty lines.
class LayoutWriter {
public:
    LayoutWriter(std::span<const std::size_t> shape, std::size_t indent, std::size_t line_width);

    void field(std::string_view text);
    // The finished text; for an array without elements, its empty brackets.
    std::string finish();

private:
    void open_first_row();
    void end_row();
    void reserve_empty_rows();

    Shape shape_;
    std::size_t ndim_;
    std::size_t row_level_;   // the axis whose sub-arrays are written as rows
    std::size_t row_indent_;  // length of the indent of a row's lines
    std::size_t wrap_limit_;
    SmallVec<std::size_t> index_;  // position among the rows
    std::size_t column_ = 0;       // fields written in the current row
    std::size_t line_ = 0;         // length of the current line, indent included
    bool started_ = false;
    std::string out_;
};

// The four array texts of the real part `data` (and, for complex texts, the
// imaginary part `imag`, absent meaning zero). A 0-d array gives its element
// text unpadded.
std::string format_array_text(const View& data);
std::string format_int_array(const View& data);
std::string format_float_array(const View& data);
std::string format_complex_array(const View& data, const View* imag);

}  // namespace tessary::fmt
