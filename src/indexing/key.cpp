// The index key model: what each kind of Python object means inside a tuple
// key. Positions are not compared with the axis lengths here; the gather and
// the assignment do that against the array as it is when they run.
#include "indexing/key.hpp"

#include <cstring>

#include "binding/function.hpp"
#include "indexing/common.hpp"
#include "object/convert.hpp"
#include "threadpool/pool.hpp"

namespace tessary::indexing {
namespace {

using Kind = IndexItem::Kind;

std::int64_t wrap_once(std::int64_t v, std::int64_t n) noexcept { return v < 0 ? v + n : v; }

IndexItem int_item(std::int64_t index) {
    IndexItem it;
    it.kind = Kind::Int;
    it.index = index;
    return it;
}

IndexItem int_list(std::vector<std::int64_t> positions) {
    IndexItem it;
    it.kind = Kind::IntList;
    it.positions = std::move(positions);
    return it;
}

// Index array values: truncated toward zero with saturation, NaN giving 0,
// negatives wrapped once.
IndexItem index_array_to_positions(const View& v, std::int64_t n) {
    IndexItem it;
    const std::size_t size = v.size();
    it.positions.resize(size);
    std::int64_t* out = it.positions.data();
    if (size >= parallel_threshold(WorkClass::medium) && v.is_c_contiguous()) {
        // Large index arrays are converted by the gather's pool, since the
        // conversion costs as much as the gather itself.
        const double* src = v.ptr;
        parallel_for(size, std::size_t(1) << 14, [&](std::size_t lo, std::size_t hi) {
            for (std::size_t i = lo; i < hi; ++i) out[i] = wrap_once(saturating_i64(src[i]), n);
        });
    } else {
        for_each_element(v, [&](double x) { *out++ = wrap_once(saturating_i64(x), n); });
    }
    if (v.ndim() <= 1) {
        it.kind = Kind::IntList;
    } else {
        it.kind = Kind::IntArray;
        it.shape = v.dim;
    }
    return it;
}

// The ndarray behind an index object: the object itself, or the package
// wrapper's `_array`. `keep` holds the reference; nullptr when neither.
NdArrayObject* array_behind(PyObject* item, PyRef& keep) {
    if (is_ndarray(item)) return as_ndarray(item);
    // A slice can carry no attributes; skipping the lookup spares building
    // an AttributeError for every slice of every key.
    if (PySlice_Check(item)) return nullptr;
    keep = PyRef::steal(PyObject_GetAttrString(item, "_array"));
    if (!keep) {
        PyErr_Clear();
        return nullptr;
    }
    return is_ndarray(keep.get()) ? as_ndarray(keep.get()) : nullptr;
}

bool type_name_is_bool(PyObject* o) {
    if (PyBool_Check(o)) return true;
    PyRef name = PyRef::steal(PyType_GetName(Py_TYPE(o)));
    if (!name) {
        PyErr_Clear();
        return false;
    }
    return PyUnicode_CompareWithASCIIString(name.get(), "bool") == 0;
}

IndexItem convert_list(PyObject* list, std::int64_t n) {
    if (PyList_GET_SIZE(list) == 0) return int_list({});
    bool all_bool = true;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list) && all_bool; ++i)
        all_bool = type_name_is_bool(PyList_GET_ITEM(list, i));
    std::vector<std::int64_t> positions;
    if (all_bool) {
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i)
            if (PyList_GET_ITEM(list, i) == Py_True) positions.push_back(i);
        return int_list(std::move(positions));
    }
    // __index__ may run any code, the list's own resizing included: the
    // length is read again at every step and each item is held.
    bool all_int = true;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
        PyRef item = PyRef::borrow(PyList_GET_ITEM(list, i));
        long long v;
        if (!try_index(item.get(), v)) {
            all_int = false;
            break;
        }
        positions.push_back(wrap_once(v, n));
    }
    if (all_int) return int_list(std::move(positions));
    RealData data = flatten_real_data(list);
    std::size_t count;
    if (!try_checked_size(data.shape, count) || count != data.values.size())
        throw_shape_error(ShapeErrorKind::IncompatibleShape);
    View v;
    v.ptr = data.values.data();
    v.dim = data.shape;
    v.strides = c_strides(data.shape);
    return index_array_to_positions(v, n);
}

std::optional<std::int64_t> slice_bound(PyObject* slice, const char* name) {
    PyRef v = PyRef::steal(PyObject_GetAttrString(slice, name));
    if (!v) throw PythonError();
    if (v.get() == Py_None) return std::nullopt;
    return int64_from_object(v.get());
}

IndexItem convert_slice(PyObject* slice, std::int64_t n) {
    const std::optional<std::int64_t> start = slice_bound(slice, "start");
    const std::optional<std::int64_t> stop = slice_bound(slice, "stop");
    const std::int64_t step = slice_bound(slice, "step").value_or(1);
    if (step == 0) throw_value_error("slice step cannot be zero");
    IndexItem it;
    it.kind = Kind::Slice;
    it.step = step;
    auto clamp = [&](std::int64_t b, std::int64_t lo, std::int64_t hi) {
        b = wrap_once(b, n);
        return b < lo ? lo : (b > hi ? hi : b);
    };
    if (step > 0) {
        it.start = start ? clamp(*start, 0, n) : 0;
        it.stop = stop ? clamp(*stop, 0, n) : n;
    } else {
        it.start = start ? clamp(*start, -1, n - 1) : n - 1;
        it.stop = stop ? clamp(*stop, -1, n - 1) : -1;
    }
    return it;
}

[[noreturn, gnu::cold]] void unsupported_item(PyObject* item) {
    std::string text = "Unsupported index type: ";
    PyRef name = PyRef::steal(PyType_GetName(Py_TYPE(item)));
    const char* s = name ? PyUnicode_AsUTF8(name.get()) : nullptr;
    if (!s) {
        PyErr_Clear();
        s = Py_TYPE(item)->tp_name;
    }
    text += s;
    throw_type_error(std::move(text));
}

IndexItem convert_index_item(PyObject* item, std::int64_t n) {
    long long v;
    if (try_index(item, v)) return int_item(wrap_once(v, n));
    if (PyList_Check(item)) return convert_list(item, n);
    PyRef keep;
    if (NdArrayObject* arr = array_behind(item, keep)) {
        SharedBorrow b(arr->borrow_flag, std::nothrow);
        if (b) return index_array_to_positions(arr->value.data, n);
    }
    if (PySlice_Check(item)) return convert_slice(item, n);
    unsupported_item(item);
}

// A one-item key that is an array of exactly the key's shape holding only
// 0.0 and 1.0 selects the elements under its ones.
bool whole_mask(PyObject* item, std::span<const std::size_t> shape, IndexItem& out) {
    PyRef keep;
    NdArrayObject* arr = array_behind(item, keep);
    if (!arr) return false;
    SharedBorrow b(arr->borrow_flag, std::nothrow);
    if (!b) return false;
    const View& v = arr->value.data;
    if (v.ndim() != shape.size() || !std::equal(shape.begin(), shape.end(), v.dim.begin())) return false;
    if (!all_elements(v, [](double x) { return x == 0.0 || x == 1.0; })) return false;
    out.kind = Kind::WholeMask;
    std::int64_t pos = 0;
    for_each_element(v, [&](double x) {
        if (x == 1.0) out.positions.push_back(pos);
        ++pos;
    });
    return true;
}

}  // namespace

std::vector<IndexItem> parse_index_key(PyObject* key, std::span<const std::size_t> shape) {
    if (!PyTuple_Check(key)) throw_not_instance(key, "tuple");
    const Py_ssize_t count = PyTuple_GET_SIZE(key);
    std::vector<IndexItem> items;
    if (count == 1) {
        IndexItem mask;
        if (whole_mask(PyTuple_GET_ITEM(key, 0), shape, mask)) {
            items.push_back(std::move(mask));
            return items;
        }
    }
    items.reserve(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        const auto axis = static_cast<std::size_t>(i);
        const auto n = static_cast<std::int64_t>(axis < shape.size() ? shape[axis] : 0);
        items.push_back(convert_index_item(PyTuple_GET_ITEM(key, i), n));
    }
    return items;
}

}  // namespace tessary::indexing
