// New shapes for the same elements: reshape, flattening, squeezing, new
// axes, broadcasting, cyclic resizing, repetition and the at-least forms.
#include <string>

#include "creation/shape_arg.hpp"
#include "manipulation/copy.hpp"
#include "manipulation/manipulation.hpp"
#include "object/ndarray.hpp"

namespace tessary::manip {
namespace {

template <class T>
std::string list_text(std::span<const T> items) {
    std::string s = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) s += ", ";
        s += std::to_string(items[i]);
    }
    return s + "]";
}

std::vector<std::int64_t> signed_items(PyObject* seq) {
    PyRef fast = PyRef::steal(PySequence_Fast(seq, ""));
    if (!fast) throw PythonError();
    std::vector<std::int64_t> out;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(fast.get()); ++i) {
        PyRef item = PyRef::borrow(PySequence_Fast_GET_ITEM(fast.get(), i));
        out.push_back(int64_from_object(item.get()));
    }
    return out;
}

// The requested shape as written: signed, so -1 can stand for "the rest".
std::vector<std::int64_t> requested_shape(PyObject* obj) {
    if (PyTuple_Check(obj)) return signed_items(obj);
    long long whole = PyLong_AsLongLong(obj);
    if (!(whole == -1 && PyErr_Occurred())) return {whole};
    PyErr_Clear();
    if (PyList_Check(obj)) return signed_items(obj);
    throw_type_error("Shape must be a tuple, list, or integer");
}

[[noreturn]] void cannot_reshape(std::size_t size, std::span<const std::int64_t> req) {
    throw_value_error("cannot reshape array of size " + std::to_string(size) + " into shape " + list_text(req));
}

[[noreturn]] void invalid_dimension(std::int64_t v) {
    throw_value_error(std::to_string(v) + " is not a valid dimension size");
}

// Products wrap modulo 2^64, as the divisibility and count tests are defined
// on the wrapped values. A request whose true count leaves the signed 64-bit
// range can pass them (an empty array reshaped to (2**62, 5, -1), or lengths
// whose product wraps onto the size); giving the copy that shape is refused
// as the container refuses a shape of another count.
Shape resolve_shape(std::size_t size, std::span<const std::int64_t> req) {
    std::size_t unknown = 0;
    for (std::int64_t v : req) unknown += v == -1;
    if (unknown > 1) throw_value_error("can only specify one unknown dimension");
    Shape out;
    if (unknown == 1) {
        std::size_t known = 1;
        for (std::int64_t v : req)
            if (v >= 2) known *= static_cast<std::size_t>(v);
        if (known == 0 || size % known != 0) cannot_reshape(size, req);
        for (std::int64_t v : req) {
            if (v == -1)
                out.push_back(size / known);
            else if (v <= 0)
                invalid_dimension(v);
            else
                out.push_back(static_cast<std::size_t>(v));
        }
    } else {
        for (std::int64_t v : req) {
            if (v <= 0) invalid_dimension(v);
            out.push_back(static_cast<std::size_t>(v));
        }
    }
    std::size_t product = 1;
    for (std::size_t d : out) product *= d;
    if (product != size) cannot_reshape(size, req);
    if (!addressable(out)) throw_shape_error(ShapeErrorKind::IncompatibleShape);
    return out;
}

void require_c_order(const View& v) {
    if (!v.is_c_contiguous()) throw_shape_error(ShapeErrorKind::IncompatibleLayout);
}

// A row-major copy of a row-major part under another shape of the same count.
Float64Array relabel(const View& part, const Shape& shape) {
    require_c_order(part);
    Float64Array r = Float64Array::uninit(shape);
    copy_view(part, c_view(r.ptr, part.dim));
    return r;
}

NdArray relabel_parts(const NdArray& a, const Shape& shape) {
    NdArray r;
    r.data = relabel(a.data, shape);
    if (a.imag) r.imag = relabel(*a.imag, shape);
    return r;
}

// The elements in row-major logical order, as a 1-D array.
Float64Array flat_copy(const View& part) {
    Float64Array r = Float64Array::uninit(Shape{part.size()});
    copy_view(part, c_view(r.ptr, part.dim));
    return r;
}

// The first `n` values of `part` in row-major order, as a 1-D view: the part
// itself when it is stored row-major, else a row-major copy kept in `keep`.
View flat_prefix(const View& part, std::size_t n, Float64Array& keep) {
    double* from = part.ptr;
    if (!part.is_c_contiguous()) {
        keep = copy_c_order(part);
        from = keep.ptr;
    }
    return c_view(from, Shape{n});
}

// values[i mod M] for every i < N, M = the part's element count (> 0): whole
// repetitions as one copy from a source that repeats (stride 0), then the
// cut-off last one.
void cyclic_fill(const View& part, double* out, std::size_t n) {
    const std::size_t m = part.size();
    if (n == 0) return;
    Float64Array keep;
    if (m >= n) {
        copy_view(flat_prefix(part, n, keep), c_view(out, Shape{n}));
        return;
    }
    const std::size_t whole = n / m, rest = n % m;
    View repeated = part;
    repeated.dim.insert(0, whole);
    repeated.strides.insert(0, 0);
    copy_view(repeated, c_view(out, repeated.dim));
    if (rest) copy_view(c_view(out, Shape{rest}), c_view(out + whole * m, Shape{rest}));
}

Float64Array resized(const View& part, const Shape& shape) {
    const std::size_t n = checked_size(shape);
    if (part.size() == 0 && n > 0) throw_shape_error(ShapeErrorKind::IncompatibleShape);
    Float64Array r = Float64Array::uninit(shape);
    cyclic_fill(part, r.ptr, n);
    return r;
}

// A copy of `part` with a new axis of length `count` at `pos` whose entries
// all repeat the part (a zero stride on the source side).
Float64Array repeat_axis(const View& part, std::size_t pos, std::size_t count, const Shape& result) {
    Float64Array r = Float64Array::uninit(result);
    // Nothing to copy. The strides of the source-side shape below could not
    // even be computed: an empty part repeated a huge number of times has a
    // count whose product with the part's other lengths leaves 64 bits.
    if (r.size() == 0) return r;
    View src = part;
    src.dim.insert(pos, count);
    src.strides.insert(pos, 0);
    copy_view(src, c_view(r.ptr, src.dim));
    return r;
}

}  // namespace

NdArray reshape(const NdArray& a, PyObject* shape) {
    const std::vector<std::int64_t> req = requested_shape(shape);
    return relabel_parts(a, resolve_shape(a.data.size(), req));
}

NdArray flatten(const NdArray& a) {
    NdArray r;
    r.data = flat_copy(a.data);
    if (a.imag) r.imag = flat_copy(*a.imag);
    return r;
}

NdArray flatten_full(const NdArray& a, Opt<std::string_view> order) {
    if (!(order.value && *order.value == "F" && a.data.ndim() >= 2)) return flatten(a);
    // Column-major: a destination with first-axis-fastest strides; the walk
    // is the copy kernel's, so no recursion per dimension.
    NdArray r;
    r.data = Float64Array::uninit(Shape{a.data.size()});
    View dst;
    dst.ptr = r.data.ptr;
    dst.dim = a.data.dim;
    dst.strides = f_strides(a.data.dim);
    copy_view(a.data, dst);
    return r;
}

NdArray squeeze(const NdArray& a) {
    Shape kept;
    for (std::size_t d : a.data.dim)
        if (d != 1) kept.push_back(d);
    return relabel_parts(a, kept);
}

NdArray expand_dims(const NdArray& a, std::int64_t axis) {
    const auto n = static_cast<std::int64_t>(a.data.ndim());
    if (axis < 0) axis += n + 1;
    if (axis < 0 || axis > n) throw_value_error("axis out of bounds");
    Shape shape = a.data.dim;
    shape.insert(static_cast<std::size_t>(axis), 1);
    NdArray r;
    r.data = relabel(a.data, shape);
    return r;
}

NdArray broadcast_to(const NdArray& a, PyObject* shape_arg) {
    const Shape target = parse_shape_arg(shape_arg);
    const View& in = a.data;
    const std::size_t n = in.ndim(), m = target.size();
    bool ok = addressable(target) && m >= n;
    bool stretches = false;
    for (std::size_t i = 0; ok && i < n; ++i) {
        const std::size_t have = in.dim[i], want = target[m - n + i];
        if (have != want && have != 1) ok = false;
        if (have == 1 && want > 1) stretches = true;
    }
    for (std::size_t i = 0; ok && i < m - n; ++i)
        if (target[i] > 1) stretches = true;
    if (!ok)
        throw_value_error("Cannot broadcast shape " + list_text(std::span<const std::size_t>(in.dim)) + " to " +
                          list_text(std::span<const std::size_t>(target)));
    NdArray r;
    if (!stretches) {
        // Nothing repeats: the buffer is copied as it lies. Added and length-1
        // axes take the block's full extent as stride (they are never stepped).
        Float64Array c = copy_as_is(in);
        std::int64_t extent = static_cast<std::int64_t>(c.size());
        Strides strides(m, extent);
        for (std::size_t i = 0; i < n; ++i) strides[m - n + i] = c.strides[i];
        c.dim = target;
        c.strides = strides;
        r.data = std::move(c);
        return r;
    }
    View src;
    src.ptr = in.ptr;
    src.dim = target;
    src.strides = Strides(m, 0);
    for (std::size_t i = 0; i < n; ++i)
        if (in.dim[i] != 1) src.strides[m - n + i] = in.strides[i];
    r.data = copy_c_order(src);
    return r;
}

NdArray resize_rs(const NdArray& a, std::span<const std::uint64_t> new_shape) {
    const Shape shape(new_shape.data(), new_shape.size());
    NdArray r;
    r.data = resized(a.data, shape);
    return r;
}

void ndarray_resize(PyObject* self, PyObject* new_shape) {
    NdArrayObject* obj = as_ndarray(self);
    ExclusiveBorrow hold(obj->borrow_flag);
    const Shape shape = parse_shape_arg(new_shape);
    if (obj->exports.load(std::memory_order_relaxed) != 0)
        throw_error(ErrorKind::Buffer, "cannot resize an array while a buffer view of it exists");
    // Both parts are built before either replaces the old ones, so a failure
    // leaves the object as it was; the imaginary part follows the same fill
    // so the two parts never differ in shape.
    NdArray next;
    next.data = resized(obj->value.data, shape);
    if (obj->value.imag) next.imag = resized(*obj->value.imag, shape);
    obj->value = std::move(next);
}

NdArray ndarray_repeat(const NdArray& self, std::uint64_t repeats, std::optional<std::int64_t> axis) {
    const View& in = self.data;
    NdArray r;
    if (!axis) {
        std::size_t total;
        if (__builtin_mul_overflow(in.size(), repeats, &total)) throw_shape_error(ShapeErrorKind::Overflow);
        const Shape result{total};
        checked_size(result);
        r.data = repeat_axis(in, in.ndim(), repeats, result);
        return r;
    }
    std::size_t p;
    if (!normalise_axis(*axis, in.ndim(), p)) throw_value_error("axis out of bounds");
    Shape result = in.dim;
    if (__builtin_mul_overflow(result[p], repeats, &result[p])) throw_shape_error(ShapeErrorKind::Overflow);
    checked_size(result);
    // Whole runs along the axis repeat: a new axis of `repeats` copies just
    // before it.
    r.data = repeat_axis(in, p, repeats, result);
    return r;
}

namespace {

NdArray atleast(const NdArray& a, std::size_t want) {
    const std::size_t d = a.data.ndim();
    NdArray r;
    if (d == 0) {
        const Shape shape(want, 1);
        r.data = Float64Array::filled(shape, *a.data.ptr);
        if (a.imag) r.imag = Float64Array::filled(shape, *a.imag->ptr);
        return r;
    }
    if (d >= want) {
        r.data = copy_as_is(a.data);
        if (a.imag) r.imag = copy_as_is(*a.imag);
        return r;
    }
    Shape shape = a.data.dim;
    if (d == 1 && want >= 2) shape.insert(0, 1);
    if (want == 3) shape.push_back(1);
    return relabel_parts(a, shape);
}

}  // namespace

NdArray atleast_1d(const NdArray& a) { return atleast(a, 1); }
NdArray atleast_2d(const NdArray& a) { return atleast(a, 2); }
NdArray atleast_3d(const NdArray& a) { return atleast(a, 3); }

}  // namespace tessary::manip
