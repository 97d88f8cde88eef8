#include "io/npy.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#include "core/errors.hpp"
#include "core/row_major.hpp"
#include "io/file.hpp"
#include "io/utf8.hpp"

namespace tessary::io {

// Element bytes are copied to and from memory unchanged.
static_assert(std::endian::native == std::endian::little, "NPY data is little-endian float64");

namespace {

constexpr std::size_t kPrefixBytes = 10;  // magic, version, header length

void append_decimal(std::string& out, std::size_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// A piece of the shape text: optional "+", then decimal digits, below 2^64.
std::optional<std::size_t> parse_shape_dim(std::u32string_view piece) {
    std::size_t b = 0, e = piece.size();
    while (b < e && is_white_space(piece[b])) ++b;
    while (e > b && is_white_space(piece[e - 1])) --e;
    if (b < e && piece[b] == U'+') ++b;
    if (b == e) return std::nullopt;
    std::uint64_t v = 0;
    for (std::size_t i = b; i < e; ++i) {
        const char32_t c = piece[i];
        if (c < U'0' || c > U'9') return std::nullopt;
        if (__builtin_mul_overflow(v, std::uint64_t(10), &v) || __builtin_add_overflow(v, std::uint64_t(c - U'0'), &v))
            return std::nullopt;
    }
    return static_cast<std::size_t>(v);
}

// Reads up to `want` bytes into `dst`; a failing read ends the data as the
// end of the file would. Returns the count read.
std::size_t read_data(File& f, unsigned char* dst, std::size_t want) noexcept {
    std::size_t done = 0;
    try {
        while (done < want) {
            const std::size_t r = f.read_some(dst + done, want - done);
            if (r == 0) break;
            done += r;
        }
    } catch (...) {
        // A failed read inside the data is the end of the data.
    }
    return done;
}

}  // namespace

std::string format_npy_header(std::span<const std::size_t> shape) {
    std::string h = "{'descr': '<f8', 'fortran_order': False, 'shape': (";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i > 0) h += ", ";
        append_decimal(h, shape[i]);
    }
    if (shape.size() == 1) h += ',';
    h += "), }";
    const std::size_t unpadded = kPrefixBytes + h.size() + 1;
    const std::size_t total = (unpadded + 63) / 64 * 64;
    const std::size_t header_len = total - kPrefixBytes;
    if (header_len > 0xFFFF) throw_value_error("the array has too many axes for an NPY header");
    h.append(header_len - h.size() - 1, ' ');
    h += '\n';
    return h;
}

std::string npy_prefix(std::span<const std::size_t> shape) {
    const std::string header = format_npy_header(shape);
    std::string out;
    out.reserve(kPrefixBytes + header.size());
    out.append(reinterpret_cast<const char*>(kNpyMagic), sizeof kNpyMagic);
    out += '\x01';
    out += '\x00';
    out += static_cast<char>(header.size() & 0xFF);
    out += static_cast<char>(header.size() >> 8);
    out += header;
    return out;
}

Shape parse_npy_shape(std::string_view header) {
    Shape shape;
    const std::u32string text = decode_lossy(header);
    const std::u32string_view t = text;
    const std::size_t at = t.find(U"shape");
    // The word and the one character after it (the closing quote) are
    // skipped; the word at the very end leaves nothing to read.
    if (at == std::u32string_view::npos || at + 6 > t.size()) return shape;
    const std::u32string_view rest = t.substr(at + 6);
    const std::size_t open = rest.find(U'(');
    const std::size_t close = rest.find(U')');
    if (open == std::u32string_view::npos || close == std::u32string_view::npos || close < open) return shape;
    std::u32string_view inner = rest.substr(open + 1, close - open - 1);
    while (!inner.empty() && is_white_space(inner.front())) inner.remove_prefix(1);
    while (!inner.empty() && is_white_space(inner.back())) inner.remove_suffix(1);
    if (inner.empty()) return shape;
    for (;;) {
        const std::size_t comma = inner.find(U',');
        if (auto d = parse_shape_dim(inner.substr(0, comma))) shape.push_back(*d);
        if (comma == std::u32string_view::npos) break;
        inner.remove_prefix(comma + 1);
    }
    return shape;
}

Float64Array array_for_shape(const Shape& shape, std::size_t& count) {
    count = checked_size(shape);
    return Float64Array::uninit(shape);
}

void NpyAssembler::take_header() {
    try {
        array_ = array_for_shape(parse_npy_shape(std::string_view(head_).substr(kPrefixBytes)), count_);
        state_ = State::Data;
    } catch (...) {
        failure_ = std::current_exception();
        state_ = State::Failed;
    }
}

void NpyAssembler::feed(std::span<const unsigned char> piece) {
    while (!piece.empty()) {
        if (state_ == State::Prefix || state_ == State::Header) {
            const std::size_t want =
                (state_ == State::Prefix ? kPrefixBytes : kPrefixBytes + header_len_) - head_.size();
            const std::size_t n = std::min(want, piece.size());
            head_.append(reinterpret_cast<const char*>(piece.data()), n);
            piece = piece.subspan(n);
            if (n < want) return;
            if (state_ == State::Prefix) {
                if (std::memcmp(head_.data(), kNpyMagic, sizeof kNpyMagic) != 0) {
                    state_ = State::NotNpy;
                    return;
                }
                header_len_ = static_cast<unsigned char>(head_[8]) |
                              (std::size_t(static_cast<unsigned char>(head_[9])) << 8);
                state_ = State::Header;
                if (header_len_ > 0) continue;
            }
            take_header();
        } else if (state_ == State::Data) {
            const std::size_t n = std::min(count_ * sizeof(double) - data_bytes_, piece.size());
            if (n) std::memcpy(reinterpret_cast<unsigned char*>(array_.ptr) + data_bytes_, piece.data(), n);
            data_bytes_ += n;
            return;  // bytes after the last value are ignored
        } else {
            return;
        }
    }
}

std::optional<Float64Array> NpyAssembler::finish() {
    if (state_ == State::Failed) std::rethrow_exception(failure_);
    // Short of the prefix and header, or without the magic: not NPY data.
    if (state_ != State::Data) return std::nullopt;
    // A partial last value is dropped: everything from it on is 0.0.
    std::fill(array_.ptr + data_bytes_ / sizeof(double), array_.ptr + count_, 0.0);
    return std::move(array_);
}

std::optional<Float64Array> npy_from_bytes(std::span<const unsigned char> bytes) {
    NpyAssembler a;
    a.feed(bytes);
    return a.finish();
}

std::string npy_bytes(const View& v) {
    std::string out = npy_prefix(v.dim);
    const std::size_t n = v.size();
    const std::size_t prefix = out.size();
    out.resize(prefix + n * sizeof(double));
    if (n) gather_c(v, reinterpret_cast<double*>(out.data() + prefix));
    return out;
}

void save_npy(std::string_view path, const View& v) {
    const std::size_t n = v.size();
    // Gathered before the file is touched, so that a failure to allocate
    // leaves no file behind.
    const RowMajorElements elements(v);
    const double* data = elements.data();
    const std::string prefix = npy_prefix(v.dim);
    File f = File::create(path);
    f.write_all(prefix.data(), prefix.size());
    if (n) f.write_all(data, n * sizeof(double));
    f.close();
}

Float64Array load_npy(std::string_view path) {
    File f = File::open_read(path);
    unsigned char head[kPrefixBytes];
    f.read_exact(head, sizeof kNpyMagic);
    if (std::memcmp(head, kNpyMagic, sizeof kNpyMagic) != 0) throw_value_error("Not a valid .npy file");
    f.read_exact(head + 6, 4);  // version (ignored) and the 16-bit header length
    const std::size_t header_len = head[8] | (std::size_t(head[9]) << 8);
    std::string header(header_len, '\0');
    f.read_exact(header.data(), header_len);
    std::size_t count;
    Float64Array a = array_for_shape(parse_npy_shape(header), count);
    const std::size_t got = read_data(f, reinterpret_cast<unsigned char*>(a.ptr), count * sizeof(double));
    // A partial last value is dropped: everything from it on is 0.0.
    const std::size_t whole = got / sizeof(double);
    std::fill(a.ptr + whole, a.ptr + count, 0.0);
    f.close_quietly();
    return a;
}

}  // namespace tessary::io
