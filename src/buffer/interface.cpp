// Array-interface type strings ("<f8", ">i2", "|b1", ...) and the
// conversions between float64 elements and raw items.
//
// Every float-to-integer conversion saturates and maps NaN to 0 with
// explicit comparisons first: a plain cast of an out-of-range double is
// undefined behaviour in C++.
#include "buffer/interface.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "binding/function.hpp"
#include "creation/shape_arg.hpp"
#include "indexing/search.hpp"
#include "module.hpp"

namespace tessary {
namespace {

constexpr const char* kInvalid = "invalid array interface typestr";
constexpr const char* kUnsupported = "unsupported array interface typestr";

enum class Item { B1, F4, F8, I1, I2, I4, I8, U1, U2, U4, U8, Unsupported };

struct TypeString {
    bool big_endian = false;
    Item item = Item::Unsupported;
    std::uint64_t size = 0;
};

Item item_of(char kind, std::uint64_t size) {
    switch (kind) {
        case 'b': return size == 1 ? Item::B1 : Item::Unsupported;
        case 'f': return size == 4 ? Item::F4 : size == 8 ? Item::F8 : Item::Unsupported;
        case 'i':
            switch (size) {
                case 1: return Item::I1;
                case 2: return Item::I2;
                case 4: return Item::I4;
                case 8: return Item::I8;
            }
            return Item::Unsupported;
        case 'u':
            switch (size) {
                case 1: return Item::U1;
                case 2: return Item::U2;
                case 4: return Item::U4;
                case 8: return Item::U8;
            }
            return Item::Unsupported;
    }
    return Item::Unsupported;
}

bool is_utf8_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Byte order, kind, then the size in decimal from the third byte on, with an
// optional leading "+". Only ">" means big-endian. The kind only counts as
// one of b, f, i, u when both leading characters are single bytes; otherwise
// the size text starts inside or right after a multi-byte character and the
// string is invalid or unsupported anyway.
TypeString parse_typestr(std::string_view s, bool zero_size_valid) {
    if (s.size() < 2 || (s.size() > 2 && is_utf8_continuation(static_cast<unsigned char>(s[2]))))
        throw_value_error(kInvalid);
    std::string_view digits = s.substr(2);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) throw_value_error(kInvalid);
    std::uint64_t size = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') throw_value_error(kInvalid);
        if (__builtin_mul_overflow(size, 10u, &size) ||
            __builtin_add_overflow(size, static_cast<unsigned>(c - '0'), &size))
            throw_value_error(kInvalid);
    }
    if (size == 0 && !zero_size_valid) throw_value_error(kInvalid);
    TypeString t;
    t.big_endian = s[0] == '>';
    t.size = size;
    const bool ascii_head = static_cast<unsigned char>(s[0]) < 0x80 && static_cast<unsigned char>(s[1]) < 0x80;
    t.item = ascii_head ? item_of(s[1], size) : Item::Unsupported;
    return t;
}

// ---- float64 -> item ------------------------------------------------------------

template <class T>
T clamp_truncate(double x) {
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    // 2^N for the widest types, which is exactly representable where the
    // largest value itself is not.
    constexpr double above = static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
    if (std::isnan(x)) return 0;
    if (x <= lo) return std::numeric_limits<T>::min();
    if (x >= above) return std::numeric_limits<T>::max();
    return static_cast<T>(x);  // truncates toward zero, now in range
}

// Nearest float32, ties to even; values from halfway between FLT_MAX and
// 2^128 on round to infinity.
float to_float32(double x) {
    constexpr double overflow = 0x1.ffffffp127;  // FLT_MAX + half an ulp
    if (std::fabs(x) >= overflow) return x > 0 ? INFINITY : -INFINITY;
    if (std::fabs(x) > FLT_MAX) return x > 0 ? FLT_MAX : -FLT_MAX;
    return static_cast<float>(x);
}

template <class T>
void put_item(unsigned char*& out, T value, bool big_endian) {
    std::memcpy(out, &value, sizeof(T));
    if (big_endian) std::reverse(out, out + sizeof(T));
    out += sizeof(T);
}

template <class T, class Convert>
void write_items(const View& data, unsigned char* out, bool big_endian, Convert convert) {
    for_each_element(data, [&](double x) { put_item<T>(out, convert(x), big_endian); });
}

void write_all(const View& data, Item item, unsigned char* out, bool big) {
    switch (item) {
        case Item::B1: write_items<std::uint8_t>(data, out, big, [](double x) { return std::uint8_t(x != 0.0); }); break;
        case Item::F4: write_items<float>(data, out, big, to_float32); break;
        case Item::F8: write_items<double>(data, out, big, [](double x) { return x; }); break;
        case Item::I1: write_items<std::int8_t>(data, out, big, clamp_truncate<std::int8_t>); break;
        case Item::I2: write_items<std::int16_t>(data, out, big, clamp_truncate<std::int16_t>); break;
        case Item::I4: write_items<std::int32_t>(data, out, big, clamp_truncate<std::int32_t>); break;
        case Item::I8: write_items<std::int64_t>(data, out, big, clamp_truncate<std::int64_t>); break;
        case Item::U1: write_items<std::uint8_t>(data, out, big, clamp_truncate<std::uint8_t>); break;
        case Item::U2: write_items<std::uint16_t>(data, out, big, clamp_truncate<std::uint16_t>); break;
        case Item::U4: write_items<std::uint32_t>(data, out, big, clamp_truncate<std::uint32_t>); break;
        case Item::U8: write_items<std::uint64_t>(data, out, big, clamp_truncate<std::uint64_t>); break;
        case Item::Unsupported: break;
    }
}

// ---- item -> float64 --------------------------------------------------------------

template <class T>
T get_item(const unsigned char* p, bool big_endian) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, p, sizeof(T));
    if (big_endian) std::reverse(b, b + sizeof(T));
    T v;
    std::memcpy(&v, b, sizeof(T));
    return v;
}

template <class T>
void read_items(const unsigned char* in, std::size_t count, bool big_endian, double* out) {
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<double>(get_item<T>(in + i * sizeof(T), big_endian));
}

void read_all(const unsigned char* in, std::size_t count, Item item, bool big, double* out) {
    switch (item) {
        case Item::B1:
            for (std::size_t i = 0; i < count; ++i) out[i] = in[i] != 0 ? 1.0 : 0.0;
            break;
        case Item::F4: read_items<float>(in, count, big, out); break;
        case Item::F8: read_items<double>(in, count, big, out); break;
        case Item::I1: read_items<std::int8_t>(in, count, big, out); break;
        case Item::I2: read_items<std::int16_t>(in, count, big, out); break;
        case Item::I4: read_items<std::int32_t>(in, count, big, out); break;
        case Item::I8: read_items<std::int64_t>(in, count, big, out); break;
        case Item::U1: read_items<std::uint8_t>(in, count, big, out); break;
        case Item::U2: read_items<std::uint16_t>(in, count, big, out); break;
        case Item::U4: read_items<std::uint32_t>(in, count, big, out); break;
        case Item::U8: read_items<std::uint64_t>(in, count, big, out); break;
        case Item::Unsupported: break;
    }
}

// ---- module functions ----------------------------------------------------------------

PyObject* array_interface(const NdArray& arr, std::string_view typestr) {
    return build_array_interface(arr.data, typestr);
}

NdArray from_buffer_typed(std::span<const unsigned char> bytes, std::string_view typestr,
                          std::span<const std::uint64_t> shape) {
    const TypeString t = parse_typestr(typestr, false);
    // The product wraps like the count it stands for; a shape whose true
    // product overflows is refused below, when the array is built.
    std::uint64_t count = 1;
    for (std::uint64_t d : shape) count *= d;
    std::uint64_t need;
    if (__builtin_mul_overflow(count, t.size, &need) || need > bytes.size())
        throw_value_error("buffer smaller than shape requires");
    if (count > 0 && t.item == Item::Unsupported) throw_value_error(kUnsupported);
    Shape dims(shape.data(), shape.size());
    new_array_count(dims);
    NdArray r;
    r.data = Float64Array::uninit(std::move(dims));
    read_all(bytes.data(), count, t.item, t.big_endian, r.data.ptr);
    return r;
}

NdArray bytes_to_floats(std::span<const unsigned char> bytes, Opt<std::int64_t> count) {
    std::size_t n = bytes.size() / sizeof(double);
    if (count.value && *count.value >= 0) n = std::min(n, static_cast<std::size_t>(*count.value));
    NdArray r;
    r.data = Float64Array::uninit(Shape{n});
    read_items<double>(bytes.data(), n, false, r.data.ptr);
    return r;
}

std::int64_t isum(std::span<const std::int64_t> values) {
    // Summed in 128 bits, which no sequence of 64-bit items can overflow, so
    // only the true total has to fit: [2**63 - 1, 1, -1] is fine.
    __int128 s = 0;
    for (std::int64_t v : values) s += v;
    if (s > INT64_MAX || s < INT64_MIN) throw_error(ErrorKind::Overflow, "integer sum does not fit in 64 bits");
    return static_cast<std::int64_t>(s);
}

std::int64_t imax(std::span<const std::int64_t> values) {
    if (values.empty()) throw_value_error("max() arg is an empty sequence");
    return *std::max_element(values.begin(), values.end());
}

}  // namespace

PyObject* shape_to_pytuple(std::span<const std::size_t> shape) {
    PyRef t = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(shape.size())));
    if (!t) throw PythonError();
    for (std::size_t i = 0; i < shape.size(); ++i) {
        PyObject* n = PyLong_FromSize_t(shape[i]);
        if (!n) throw PythonError();
        PyTuple_SET_ITEM(t.get(), static_cast<Py_ssize_t>(i), n);
    }
    return t.release();
}

PyObject* build_array_interface(const View& data, std::string_view typestr) {
    PyRef dict = PyRef::steal(PyDict_New());
    if (!dict) throw PythonError();
    auto set = [&](const char* key, PyRef value) {
        if (!value || PyDict_SetItemString(dict.get(), key, value.get()) < 0) throw PythonError();
    };
    set("shape", PyRef::steal(shape_to_pytuple(data.dim)));
    set("typestr", PyRef::steal(PyUnicode_FromStringAndSize(typestr.data(), static_cast<Py_ssize_t>(typestr.size()))));
    const TypeString t = parse_typestr(typestr, true);
    const std::size_t count = data.size();
    // Only supported items are ever written, so at most 8 bytes per element
    // are reserved whatever size the type string names.
    if (count > 0 && t.item == Item::Unsupported) throw_value_error(kUnsupported);
    const std::size_t item_bytes = count > 0 ? t.size : 0;
    std::size_t total;
    if (__builtin_mul_overflow(count, item_bytes, &total) || total > static_cast<std::size_t>(PY_SSIZE_T_MAX))
        throw_memory_error();
    PyRef bytes = PyRef::steal(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(total)));
    if (!bytes) throw PythonError();
    write_all(data, t.item, reinterpret_cast<unsigned char*>(PyBytes_AS_STRING(bytes.get())), t.big_endian);
    set("data", std::move(bytes));
    set("version", PyRef::steal(PyLong_FromLong(3)));
    return dict.release();
}

PyObject* array_interface_property(const NdArray& a) { return build_array_interface(a.data, "<f8"); }

void register_buffer_functions(PyObject* module) {
    static PyMethodDef rows[] = {
        def<"bytes_to_floats(bytes, count=...)",
            "Little-endian float64 values read from bytes; all whole values, or the first count of them.",
            bytes_to_floats>(),
        def<"from_buffer_typed(bytes, typestr, shape)",
            "A new array of the given shape decoded from raw items of an array-interface type string.",
            from_buffer_typed>(),
        def<"array_interface(arr, typestr)",
            "The array-interface dictionary of arr with its elements converted to the given type string.",
            array_interface>(),
        def<"isum(values)", "The sum of a sequence of 64-bit integers.", isum>(),
        def<"imax(values)", "The largest of a sequence of 64-bit integers.", imax>(),
    };
    add_functions(module, rows);
    // The module lists the indexing area's tuple_getitem at the end of this group.
    add_functions(module, indexing::tuple_getitem_functions());
}

}  // namespace tessary
