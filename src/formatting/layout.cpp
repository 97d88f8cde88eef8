// The nested-bracket layout and the four array texts built on it.
//
// The layout is written in one pass as the elements are walked, not by
// recursion over sub-arrays: an array of many axes would otherwise need one
// native stack frame and one copy of its whole text per axis.
#include "formatting/layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/errors.hpp"
#include "formatting/element.hpp"

namespace tessary::fmt {
namespace {

constexpr std::size_t kIndent = 1;
constexpr std::size_t kLineWidth = 75;

std::size_t saturating_sub(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

// Lays out every element of `data` through `field(out, x)`.
template <class Field>
std::string layout_real(const View& data, const Field& field) {
    LayoutWriter w(data.dim, kIndent, kLineWidth);
    std::string scratch;
    for_each_element(data, [&](double x) {
        scratch.clear();
        field(scratch, x);
        w.field(scratch);
    });
    return w.finish();
}

// Widest text that `text(out, x)` gives over all elements; 1 when there are
// none, so that an empty array still has a valid field width.
template <class Text>
std::size_t widest(const View& data, const Text& text) {
    std::size_t width = 0;
    bool any = false;
    std::string scratch;
    for_each_element(data, [&](double x) {
        scratch.clear();
        text(scratch, x);
        width = std::max(width, scratch.size());
        any = true;
    });
    return any ? width : 1;
}

// The field of a text-per-element layout: the same text right-aligned.
template <void (*Text)(std::string&, double), class Field>
std::string text_per_element(const View& data) {
    if (data.ndim() == 0) {
        std::string s;
        Text(s, *data.ptr);
        return s;
    }
    return layout_real(data, Field{widest(data, Text)});
}

bool scientific_layout(const View& data) {
    double lo = INFINITY, hi = 0.0;
    bool any = false;
    for_each_element(data, [&](double x) {
        if (!std::isfinite(x) || x == 0.0) return;
        const double m = std::fabs(x);
        lo = std::min(lo, m);
        hi = std::max(hi, m);
        any = true;
    });
    return any && (hi >= 1e8 || lo < 1e-4 || hi / lo > 1000.0);
}

PositionalWidths positional_widths(const View& data) {
    PositionalWidths w;
    bool nonfinite = false, neg_inf = false;
    std::string t;
    for_each_element(data, [&](double x) {
        if (!std::isfinite(x)) {
            nonfinite = true;
            neg_inf = neg_inf || x < 0;
            return;
        }
        t.clear();
        append_element_str(t, x);
        const std::size_t point = t.find('.');
        const std::size_t whole = point == std::string::npos ? t.size() : point;
        const std::size_t frac = point == std::string::npos ? 0 : t.size() - point - 1;
        w.int_width = std::max(w.int_width, whole);
        w.frac_width = std::max(w.frac_width, frac);
    });
    if (nonfinite) {
        // Room for the widest word that occurs: "-inf", else "nan"/"inf".
        const std::size_t word = neg_inf ? 4 : 3;
        w.int_width = std::max(w.int_width, saturating_sub(word, w.frac_width + 1));
    }
    return w;
}

ScientificWidths scientific_widths(const View& data) {
    ScientificWidths w;
    w.exp_width = 2;
    for_each_element(data, [&](double x) {
        if (!std::isfinite(x)) return;
        const ScientificParts p = scientific_parts(x);
        w.int_width = std::max(w.int_width, p.int_part.size());
        w.frac_width = std::max(w.frac_width, p.frac.size());
        w.exp_width = std::max(w.exp_width, exponent_digits(p.exp));
    });
    return w;
}

}  // namespace

// ---- LayoutWriter ---------------------------------------------------------------

LayoutWriter::LayoutWriter(std::span<const std::size_t> shape, std::size_t indent, std::size_t line_width)
    : shape_(shape), ndim_(shape.size()) {
    check_invariant(ndim_ >= 1, "nested layout of a 0-d array");
    // An empty axis ends the nesting: its sub-arrays are written as "[]".
    row_level_ = ndim_ - 1;
    for (std::size_t a = 0; a < ndim_; ++a) {
        if (shape_[a] == 0) {
            row_level_ = a;
            break;
        }
    }
    // Each level down indents one more space and has one column less.
    const std::size_t depth = ndim_ - 1;
    row_indent_ = indent + depth;
    wrap_limit_ = saturating_sub(saturating_sub(line_width, depth), 1);
    index_ = SmallVec<std::size_t>(row_level_, 0);
}

void LayoutWriter::open_first_row() {
    out_.append(row_level_ + 1, '[');
    line_ = row_indent_;
    column_ = 0;
    started_ = true;
}

void LayoutWriter::field(std::string_view text) {
    if (!started_) open_first_row();
    // Break before a field that would pass the limit, unless the line holds
    // no field yet: a field longer than the line stands alone, unbroken.
    if (line_ > row_indent_ && line_ + text.size() > wrap_limit_) {
        while (!out_.empty() && out_.back() == ' ') out_.pop_back();
        out_.push_back('\n');
        out_.append(row_indent_, ' ');
        line_ = row_indent_;
    }
    out_ += text;
    line_ += text.size();
    if (++column_ < shape_[ndim_ - 1]) {
        out_.push_back(' ');
        ++line_;
    } else {
        end_row();
    }
}

void LayoutWriter::end_row() {
    out_.push_back(']');
    // Advance to the next row; `a` is the outermost axis that moved.
    std::size_t a = row_level_;
    while (a > 0) {
        --a;
        if (++index_[a] < shape_[a]) break;
        index_[a] = 0;
        if (a == 0) {
            out_.append(row_level_, ']');
            started_ = false;
            return;
        }
    }
    if (row_level_ == 0) {
        started_ = false;
        return;
    }
    // Close the blocks below axis a, separate siblings of rank ndim - a by
    // ndim - a - 1 newlines, indent to axis a + 1 and reopen down to the row.
    out_.append(row_level_ - 1 - a, ']');
    out_.append(ndim_ - a - 1, '\n');
    out_.append(row_indent_ - (ndim_ - 1) + a, ' ');
    out_.append(row_level_ - a, '[');
    line_ = row_indent_;
    column_ = 0;
}

std::string LayoutWriter::finish() {
    if (out_.empty()) {
        // No element was written: every row is "[]" (an empty axis exists).
        // The rows are counted first: a zero-size array can still have
        // 2^62 of them, and a text that cannot exist must fail at once
        // instead of being written out row by row.
        reserve_empty_rows();
        out_.append(row_level_ + 1, '[');
        started_ = true;
        column_ = 0;
        for (;;) {
            end_row();
            if (!started_) break;
        }
    }
    return std::move(out_);
}

void LayoutWriter::reserve_empty_rows() {
    // Each row writes its "[]", at most row_level_ closing and reopening
    // brackets, ndim_ newlines and the indent.
    std::size_t per_row = 2 + 2 * row_level_ + ndim_ + row_indent_;
    std::size_t total = per_row;
    for (std::size_t a = 0; a < row_level_; ++a)
        if (__builtin_mul_overflow(total, shape_[a], &total)) throw_memory_error();
    if (total > static_cast<std::size_t>(PTRDIFF_MAX)) throw_memory_error();
    out_.reserve(total);
}

// ---- array texts ------------------------------------------------------------------

std::string format_array_text(const View& data) {
    return text_per_element<append_element_repr, PadReprField>(data);
}

std::string format_int_array(const View& data) { return text_per_element<append_bits_as_int, PadIntField>(data); }

std::string format_float_array(const View& data) {
    if (data.ndim() == 0) {
        std::string s;
        append_element_str(s, *data.ptr);
        return s;
    }
    if (scientific_layout(data)) return layout_real(data, FloatScientificField{scientific_widths(data)});
    return layout_real(data, FloatPositionalField{positional_widths(data)});
}

std::string format_complex_array(const View& data, const View* imag) {
    if (!imag) return text_per_element<append_real_as_complex, PadComplexField>(data);
    if (data.ndim() == 0) {
        std::string s;
        append_complex_element(s, *data.ptr, *imag->ptr);
        return s;
    }
    std::string scratch;
    std::size_t width = 0;
    bool any = false;
    for_each_element2(data, *imag, [&](double re, double im) {
        scratch.clear();
        append_complex_element(scratch, re, im);
        width = std::max(width, scratch.size());
        any = true;
    });
    const PadComplexField field{any ? width : 1};
    LayoutWriter w(data.dim, kIndent, kLineWidth);
    for_each_element2(data, *imag, [&](double re, double im) {
        scratch.clear();
        field(scratch, re, im);
        w.field(scratch);
    });
    return w.finish();
}

}  // namespace tessary::fmt
