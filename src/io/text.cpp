#include "io/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "bitwise/int_view.hpp"
#include "core/errors.hpp"
#include "core/row_major.hpp"
#include "formatting/element.hpp"
#include "io/file.hpp"
#include "io/utf8.hpp"

namespace tessary::io {
namespace {

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

bool equals_ignoring_case(std::string_view s, std::string_view lower) noexcept {
    if (s.size() != lower.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// The decimal order of a number whose conversion left the float64 range:
// at or above 0 it overflowed, below it underflowed. `digits` holds the
// mantissa with its point, `exp` the exponent text after "e" (maybe empty).
bool overflowed(std::string_view digits, std::string_view exp) noexcept {
    long long order = 0;
    bool seen_point = false, seen_nonzero = false;
    for (char c : digits) {
        if (c == '.') {
            seen_point = true;
        } else if (!seen_nonzero) {
            if (c != '0') {
                seen_nonzero = true;
                if (!seen_point) ++order;
            } else if (seen_point) {
                --order;
            }
        } else if (!seen_point) {
            ++order;
        }
        if (order > 1000000000 || order < -1000000000) break;
    }
    long long e = 0;
    bool neg = false;
    std::size_t i = 0;
    if (i < exp.size() && (exp[i] == '+' || exp[i] == '-')) neg = exp[i++] == '-';
    for (; i < exp.size() && e < 1000000000; ++i) e = e * 10 + (exp[i] - '0');
    return order + (neg ? -e : e) > 0;
}

// Splits the text into lines through an 8 KiB buffer; a line may be of any
// length. Read errors end the call at once.
class LineReader {
public:
    explicit LineReader(File& f) : file_(f) {}

    // The next line without its line feed, or false at the end of the file.
    bool next(std::string& line) {
        line.clear();
        for (;;) {
            if (pos_ == len_) {
                if (eof_) return !line.empty();
                len_ = file_.read_some(buf_, sizeof buf_);
                pos_ = 0;
                if (len_ == 0) {
                    eof_ = true;
                    return !line.empty();
                }
            }
            const char* start = buf_ + pos_;
            const auto* nl = static_cast<const char*>(std::memchr(start, '\n', len_ - pos_));
            if (nl) {
                line.append(start, static_cast<std::size_t>(nl - start));
                pos_ = static_cast<std::size_t>(nl - buf_) + 1;
                return true;
            }
            line.append(start, len_ - pos_);
            pos_ = len_;
        }
    }

private:
    File& file_;
    char buf_[8192];
    std::size_t pos_ = 0, len_ = 0;
    bool eof_ = false;
};

void add_number(std::string_view trimmed, std::vector<double>& values) {
    double v;
    if (parse_text_number(trimmed, v)) values.push_back(v);
}

void add_piece(std::string_view piece, std::vector<double>& values) { add_number(trim(piece), values); }

// White-space mode: the maximal runs of characters that are not white
// space, which need no trimming.
void split_white_space(std::string_view s, std::vector<double>& values) {
    std::size_t i = 0, start = std::string_view::npos;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = 1;
        bool space;
        if (b < 0x80) {
            space = b == ' ' || (b >= 0x09 && b <= 0x0D);
        } else {
            char32_t c;
            len = decode_one(s, i, c);  // the line is valid UTF-8, so len > 0
            space = len > 0 && is_white_space(c);
            len = len > 0 ? len : 1;
        }
        if (space) {
            if (start != std::string_view::npos) add_number(s.substr(start, i - start), values);
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += len;
    }
    if (start != std::string_view::npos) add_number(s.substr(start), values);
}

void split_delimiter(std::string_view s, std::string_view delim, std::vector<double>& values) {
    if (delim.empty()) {
        // Every character is a piece of its own (the empty pieces before
        // the first and after the last never parse).
        for (std::size_t i = 0; i < s.size();) {
            char32_t c;
            const std::size_t len = std::max<std::size_t>(decode_one(s, i, c), 1);
            add_piece(s.substr(i, len), values);
            i += len;
        }
        return;
    }
    // UTF-8 is self-synchronising, so a byte search finds exactly the
    // character matches.
    for (;;) {
        const std::size_t at = s.find(delim);
        add_piece(s.substr(0, at), values);
        if (at == std::string_view::npos) return;
        s.remove_prefix(at + delim.size());
    }
}

}  // namespace

bool integer_format(std::string_view fmt) noexcept {
    return fmt.find("%d") != std::string_view::npos || fmt.find("%i") != std::string_view::npos;
}

void append_text_value(std::string& out, double x, bool integer) {
    if (integer) {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, to_int64_view(x));
        out.append(buf, r.ptr);
    } else {
        fmt::append_float_text(out, x);
    }
}

bool parse_text_number(std::string_view piece, double& out) noexcept {
    std::string_view s = piece;
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    double v;
    if (equals_ignoring_case(s, "inf") || equals_ignoring_case(s, "infinity")) {
        v = std::numeric_limits<double>::infinity();
    } else if (equals_ignoring_case(s, "nan")) {
        v = std::numeric_limits<double>::quiet_NaN();
    } else {
        // After the sign, the library's grammar for text that starts with a
        // digit or a point is exactly ours (digits, one point, an optional
        // exponent), so a conversion that takes the whole piece accepts it.
        if (s.empty() || !(is_digit(s[0]) || s[0] == '.')) return false;
        auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        if (r.ptr != s.data() + s.size()) return false;
        if (r.ec == std::errc::result_out_of_range) {
            const std::size_t e = s.find_first_of("eE");
            const std::size_t mantissa_end = e == std::string_view::npos ? s.size() : e;
            const std::string_view exp = e == std::string_view::npos ? std::string_view{} : s.substr(e + 1);
            v = overflowed(s.substr(0, mantissa_end), exp) ? std::numeric_limits<double>::infinity() : 0.0;
        } else if (r.ec != std::errc()) {
            return false;
        }
    }
    out = negative ? -v : v;
    return true;
}

void save_text(std::string_view path, const View& v, std::string_view fmt, std::string_view delimiter) {
    const bool integer = integer_format(fmt);
    const std::size_t n = v.size();
    // The elements in row-major order, gathered before the file is touched.
    const RowMajorElements elements(v);
    const double* data = elements.data();
    std::size_t rows, cols;
    if (v.ndim() == 2) {
        rows = v.dim[0];
        cols = v.dim[1];
    } else if (v.ndim() == 1) {
        rows = 1;
        cols = n;
    } else {
        rows = n;
        cols = 1;
    }
    File f = File::create(path);
    std::string line;
    for (std::size_t r = 0; r < rows; ++r) {
        line.clear();
        const double* row = data + r * cols;
        for (std::size_t c = 0; c < cols; ++c) {
            if (c) line += delimiter;
            append_text_value(line, row[c], integer);
        }
        line += '\n';
        // Each line goes to the file the moment it is complete.
        f.write_all(line.data(), line.size());
    }
    f.close();
}

Float64Array load_text(std::string_view path, std::optional<std::string_view> delimiter, std::uint64_t skiprows) {
    File f = File::open_read(path);
    LineReader reader(f);
    std::vector<double> values;
    values.reserve(4000);
    std::size_t rows = 0, first_len = 0;
    bool all_single = true;
    std::string line;
    for (std::uint64_t number = 0; reader.next(line); ++number) {
        if (number < skiprows) continue;
        std::string_view text = line;
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (!is_valid_utf8(text)) throw_value_error("stream did not contain valid UTF-8");
        text = trim(text);
        if (text.empty()) continue;
        const std::size_t before = values.size();
        if (delimiter)
            split_delimiter(text, *delimiter, values);
        else
            split_white_space(text, values);
        const std::size_t got = values.size() - before;
        if (got == 0) continue;
        if (rows == 0) first_len = got;
        all_single = all_single && got == 1;
        ++rows;
    }
    f.close_quietly();
    if (rows == 0) return Float64Array::uninit(Shape{0});
    if (all_single) return Float64Array::from_values(Shape{rows}, values.data());
    std::size_t expected;
    if (__builtin_mul_overflow(rows, first_len, &expected) || expected != values.size())
        throw_shape_error(ShapeErrorKind::IncompatibleShape);
    return Float64Array::from_values(Shape{rows, first_len}, values.data());
}

}  // namespace tessary::io
