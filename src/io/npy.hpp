// The NPY layout: version 1.0 headers, little-endian float64 data in
// row-major order, and the lenient reader that takes only the shape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/array.hpp"

namespace tessary::io {

// The six bytes every NPY file starts with.
inline constexpr unsigned char kNpyMagic[6] = {0x93, 0x4E, 0x55, 0x4D, 0x50, 0x59};

// The header text of a shape, padded with spaces and ended by a line feed
// so that 10 + its length is a multiple of 64. Throws ValueError when it
// does not fit the 16-bit length field (thousands of axes).
std::string format_npy_header(std::span<const std::size_t> shape);

// Magic, version 1.0, header length and header: everything before the data.
std::string npy_prefix(std::span<const std::size_t> shape);

// The axis lengths named by a header's "shape" entry; never fails. Pieces
// that are not plain decimal lengths are dropped.
Shape parse_npy_shape(std::string_view header);

// An uninitialised row-major array of `shape`, its element count in
// `count`. Throws ShapeError/Overflow when the count does not fit and
// MemoryError when it cannot be stored, before anything is allocated.
Float64Array array_for_shape(const Shape& shape, std::size_t& count);

// Builds the array of an NPY file handed over piece by piece (an archive
// member as it is read or inflated), without keeping the file's bytes.
// Errors met on the way (ShapeError/Overflow, MemoryError) wait for
// finish(), so that a caller can first check the whole data.
class NpyAssembler {
public:
    void feed(std::span<const unsigned char> piece);
    // The array, or nothing when the bytes were not NPY data (short, or
    // without the magic). Missing values are 0.0, bytes after the last
    // value are ignored.
    std::optional<Float64Array> finish();

private:
    enum class State { Prefix, Header, Data, NotNpy, Failed };
    void take_header();
    State state_ = State::Prefix;
    std::string head_;  // magic, version, header length and header
    std::size_t header_len_ = 0;
    Float64Array array_;
    std::size_t count_ = 0;
    std::size_t data_bytes_ = 0;  // stored into array_ so far
    std::exception_ptr failure_;
};

// The array held by an in-memory NPY file, or nothing when the bytes are not
// NPY data (short, or without the magic). Missing values are 0.0; bytes
// after the last value are ignored.
std::optional<Float64Array> npy_from_bytes(std::span<const unsigned char> bytes);

// The whole NPY file of an array's real part, in memory.
std::string npy_bytes(const View& v);

void save_npy(std::string_view path, const View& v);
Float64Array load_npy(std::string_view path);

}  // namespace tessary::io
