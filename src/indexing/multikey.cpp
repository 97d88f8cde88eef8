// Tuple keys applied: the gather of getitem_multi and the writes of
// setitem_multi.
//
// A selection is laid out as "virtual axes" in result order: each basic
// (slice) selection is one axis, and the broadcast block of the advanced
// selections is folded into one axis over its row-major positions. Each
// virtual axis holds the element offset of every position, so an output
// position's source is the sum of one table entry per axis. Positions are
// checked against the array before any table is built, which makes every
// offset a valid address of its part.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "indexing/common.hpp"
#include "indexing/indexing.hpp"
#include "indexing/key.hpp"
#include "indexing/search.hpp"
#include "indexing/slices.hpp"
#include "threadpool/pool.hpp"

namespace tessary::indexing {
namespace {

using Kind = IndexItem::Kind;

constexpr std::size_t kGatherGrain = 1 << 14;

[[noreturn]] void shape_mismatch() { throw_value_error("shape mismatch in advanced index"); }

// The shape argument must be the array's own shape: every offset is computed
// from it. It is compared again whenever Python code may have run since.
void require_shape(const View& a, std::span<const std::size_t> shape) {
    if (a.ndim() != shape.size() || !std::equal(shape.begin(), shape.end(), a.dim.begin()))
        throw_shape_error(ShapeErrorKind::IncompatibleShape);
}

// Key positions may only use lengths that an array can have; anything larger
// is refused before a negative position is wrapped with it.
void require_valid_lengths(std::span<const std::size_t> shape) {
    std::size_t n;
    if (!try_checked_size(shape, n)) throw_shape_error(ShapeErrorKind::IncompatibleShape);
    for (std::size_t d : shape)
        if (d > static_cast<std::size_t>(INT64_MAX)) throw_shape_error(ShapeErrorKind::IncompatibleShape);
}

// Combines two index shapes aligned from the right; false when they do not.
bool broadcast_index_shapes(const Shape& a, const Shape& b, Shape& out) {
    const std::size_t r = std::max(a.size(), b.size());
    Shape s(r, 1);
    for (std::size_t k = 0; k < r; ++k) {
        const std::size_t x = k + a.size() >= r ? a[k + a.size() - r] : 1;
        const std::size_t y = k + b.size() >= r ? b[k + b.size() - r] : 1;
        if (x != y && x != 1 && y != 1) return false;
        s[k] = x == 1 ? y : x;
    }
    out = std::move(s);
    return true;
}

std::size_t checked_product(std::span<const std::size_t> dims) {
    std::size_t n;
    if (!try_checked_size(dims, n) || n > static_cast<std::size_t>(INT64_MAX)) throw_memory_error();
    return n;
}

// One advanced selection: positions arranged in an index shape, for one axis.
struct Advanced {
    std::size_t axis;
    const std::vector<std::int64_t>* positions;
    std::vector<std::int64_t> single;  // an Int's one position
    Shape shape;
};

// What a key selects, independent of the part (real or imaginary) it is
// applied to.
struct Selection {
    bool mask = false;
    const std::vector<std::int64_t>* mask_positions = nullptr;
    // Basic selections: key axis and positions, in key order.
    struct Basic {
        std::size_t axis;
        std::size_t count;
        // Built only for a non-empty selection, so each holds at most as
        // many entries as the result: an empty result of a huge axis costs
        // nothing.
        std::vector<std::int64_t> positions;
    };
    std::vector<Basic> basics;
    std::vector<Advanced> advanced;
    Shape block_shape;           // broadcast shape of the advanced selections
    std::size_t block_size = 1;  // its element count
    bool has_block = false;
    std::size_t block_at = 0;    // basic selections before the block in result order
    Shape result_shape;
    std::size_t size = 1;
};

std::vector<std::int64_t> slice_positions(const IndexItem& it) {
    const std::size_t n = slice_count(it.start, it.stop, it.step);
    std::vector<std::int64_t> p(n);
    // Every position lies in [-1, length]: no step of the walk overflows.
    std::int64_t c = it.start;
    for (std::size_t i = 0; i < n; ++i, c += (i < n ? it.step : 0)) p[i] = c;
    return p;
}

bool positions_inside(const std::int64_t* p, std::size_t n, std::size_t len) {
    std::int64_t lo = 0, hi = 0;
    for (std::size_t i = 0; i < n; ++i) {
        lo = std::min(lo, p[i]);
        hi = std::max(hi, p[i]);
    }
    return lo >= 0 && (n == 0 || static_cast<std::size_t>(hi) < len);
}

void check_positions(const std::vector<std::int64_t>& p, std::size_t len) {
    bool ok;
    if (p.size() >= parallel_threshold(WorkClass::medium)) {
        std::atomic<bool> bad{false};
        parallel_for(p.size(), kGatherGrain, [&](std::size_t lo, std::size_t hi) {
            if (!positions_inside(p.data() + lo, hi - lo, len)) bad.store(true, std::memory_order_relaxed);
        });
        ok = !bad.load();
    } else {
        ok = positions_inside(p.data(), p.size(), len);
    }
    if (!ok) index_out_of_bounds();
}

// Items padded to the rank of `shape`; a key longer than the array's rank
// has no meaning and is refused.
void pad_items(std::vector<IndexItem>& items, std::span<const std::size_t> shape) {
    const bool mask = items.size() == 1 && items[0].kind == Kind::WholeMask;
    if (!mask && items.size() > shape.size()) index_out_of_bounds();
    for (std::size_t i = items.size(); i < shape.size() && !mask; ++i) {
        IndexItem s;
        s.start = 0;
        s.stop = static_cast<std::int64_t>(shape[i]);
        s.step = 1;
        items.push_back(std::move(s));
    }
}

// The selection of a key with an advanced item (and of every assignment).
// Checks that the index shapes broadcast; positions are checked apart, since
// an assignment compares the value count first.
Selection build_selection(std::vector<IndexItem>& items) {
    Selection sel;
    if (items.size() == 1 && items[0].kind == Kind::WholeMask) {
        sel.mask = true;
        sel.mask_positions = &items[0].positions;
        sel.size = items[0].positions.size();
        sel.result_shape = Shape{sel.size};
        return sel;
    }
    std::size_t first_adv = items.size(), last_adv = 0, n_adv = 0;
    for (std::size_t k = 0; k < items.size(); ++k) {
        IndexItem& it = items[k];
        if (it.kind == Kind::Slice) {
            sel.basics.push_back({k, slice_count(it.start, it.stop, it.step), {}});
            continue;
        }
        Advanced a;
        a.axis = k;
        if (it.kind == Kind::Int) {
            a.single = {it.index};
            a.positions = nullptr;
        } else {
            a.positions = &it.positions;
            a.shape = it.kind == Kind::IntArray ? it.shape : Shape{it.positions.size()};
        }
        sel.advanced.push_back(std::move(a));
        first_adv = std::min(first_adv, k);
        last_adv = k;
        ++n_adv;
    }
    for (Advanced& a : sel.advanced)
        if (!a.positions) a.positions = &a.single;
    Shape b;
    for (const Advanced& a : sel.advanced)
        if (!broadcast_index_shapes(b, a.shape, b)) shape_mismatch();
    sel.has_block = n_adv > 0;
    sel.block_shape = b;
    sel.block_size = checked_product(b);
    // Consecutive advanced items keep their place among the basic ones;
    // scattered ones move the block to the front.
    const bool consecutive = n_adv > 0 && last_adv - first_adv + 1 == n_adv;
    sel.block_at = 0;
    if (consecutive)
        for (const auto& bs : sel.basics)
            if (bs.axis < first_adv) ++sel.block_at;
    for (std::size_t i = 0; i <= sel.basics.size(); ++i) {
        if (sel.has_block && i == sel.block_at)
            for (std::size_t d : sel.block_shape) sel.result_shape.push_back(d);
        if (i < sel.basics.size()) sel.result_shape.push_back(sel.basics[i].count);
    }
    sel.size = checked_product(sel.result_shape);
    if (sel.size > 0)
        for (auto& bs : sel.basics) bs.positions = slice_positions(items[bs.axis]);
    return sel;
}

// Every advanced position (integers included) must lie inside its axis.
void check_selection(const Selection& sel, std::span<const std::size_t> shape) {
    for (const Advanced& a : sel.advanced) check_positions(*a.positions, shape[a.axis]);
}

// Offset tables of one part for a selection, as virtual axes in result order.
struct Tables {
    std::vector<std::vector<std::int64_t>> owned;
    std::vector<const std::int64_t*> off;
    std::vector<std::size_t> len;
};

std::vector<std::int64_t> block_offsets(const Selection& sel, const View& part) {
    const std::size_t r = sel.block_shape.size(), nq = sel.advanced.size();
    std::vector<std::int64_t> out(sel.block_size);
    if (sel.block_size == 0) return out;
    if (nq == 1) {
        const Advanced& a = sel.advanced[0];
        const std::int64_t s = part.strides[a.axis];
        const std::int64_t* p = a.positions->data();
        for (std::size_t b = 0; b < sel.block_size; ++b) out[b] = p[b] * s;
        return out;
    }
    // Step of each selection's own position index per broadcast axis (0
    // where its index shape has length 1 or lacks the axis).
    std::vector<std::int64_t> qstep(nq * std::max<std::size_t>(r, 1), 0);
    for (std::size_t q = 0; q < nq; ++q) {
        const Shape& qs = sel.advanced[q].shape;
        std::int64_t step = 1;
        for (std::size_t k = qs.size(); k-- > 0;) {
            if (qs[k] != 1) qstep[q * r + (r - qs.size() + k)] = step;
            step *= static_cast<std::int64_t>(std::max<std::size_t>(qs[k], 1));
        }
    }
    std::vector<std::int64_t> qoff(nq, 0);
    SmallVec<std::size_t> c(r, 0);
    for (std::size_t b = 0; b < sel.block_size; ++b) {
        std::int64_t o = 0;
        for (std::size_t q = 0; q < nq; ++q) {
            const Advanced& a = sel.advanced[q];
            o += (*a.positions)[static_cast<std::size_t>(qoff[q])] * part.strides[a.axis];
        }
        out[b] = o;
        for (std::size_t k = r; k-- > 0;) {
            if (++c[k] < sel.block_shape[k]) {
                for (std::size_t q = 0; q < nq; ++q) qoff[q] += qstep[q * r + k];
                break;
            }
            for (std::size_t q = 0; q < nq; ++q)
                qoff[q] -= static_cast<std::int64_t>(sel.block_shape[k] - 1) * qstep[q * r + k];
            c[k] = 0;
        }
    }
    return out;
}

Tables make_tables(const Selection& sel, const View& part) {
    Tables t;
    // Moving a vector into `owned` keeps its storage, so the pointer taken
    // here stays valid as `owned` grows.
    auto add = [&](std::vector<std::int64_t>&& v) {
        t.len.push_back(v.size());
        t.owned.push_back(std::move(v));
        t.off.push_back(t.owned.back().data());
    };
    if (sel.mask) {
        std::vector<std::int64_t> v(sel.mask_positions->begin(), sel.mask_positions->end());
        if (!part.is_c_contiguous()) {
            // Flat row-major positions through the part's own strides.
            const std::size_t nd = part.ndim();
            for (std::int64_t& p : v) {
                std::uint64_t rest = static_cast<std::uint64_t>(p);
                std::int64_t o = 0;
                for (std::size_t k = nd; k-- > 0;) {
                    o += static_cast<std::int64_t>(rest % part.dim[k]) * part.strides[k];
                    rest /= part.dim[k];
                }
                p = o;
            }
        }
        add(std::move(v));
    } else {
        for (std::size_t i = 0; i <= sel.basics.size(); ++i) {
            if (sel.has_block && i == sel.block_at) {
                const Advanced* single = sel.advanced.size() == 1 ? &sel.advanced[0] : nullptr;
                if (single && part.strides[single->axis] == 1) {
                    // One index list along a unit-stride axis: its positions
                    // are the offsets.
                    t.len.push_back(single->positions->size());
                    t.off.push_back(single->positions->data());
                } else {
                    add(block_offsets(sel, part));
                }
            }
            if (i < sel.basics.size()) {
                const auto& bs = sel.basics[i];
                std::vector<std::int64_t> v(bs.positions);
                for (std::int64_t& p : v) p *= part.strides[bs.axis];
                add(std::move(v));
            }
        }
    }
    return t;
}

// Calls f(output position, element offset) for output positions [lo, hi) in
// row-major order of the virtual axes. Every axis is non-empty.
template <class F>
void walk_offsets(const Tables& t, std::size_t lo, std::size_t hi, F&& f) {
    const std::size_t nd = t.len.size();
    if (nd == 0) {
        if (lo < hi) f(lo, std::int64_t(0));
        return;
    }
    SmallVec<std::size_t> c(nd, 0);
    std::size_t rest = lo;
    for (std::size_t k = nd; k-- > 0;) {
        c[k] = rest % t.len[k];
        rest /= t.len[k];
    }
    std::int64_t base = 0;
    for (std::size_t k = 0; k + 1 < nd; ++k) base += t.off[k][c[k]];
    const std::int64_t* last = t.off[nd - 1];
    const std::size_t len = t.len[nd - 1];
    std::size_t o = lo;
    while (o < hi) {
        std::size_t j = c[nd - 1];
        const std::size_t stop = std::min(len, j + (hi - o));
        for (; j < stop; ++j) f(o++, base + last[j]);
        c[nd - 1] = 0;
        for (std::size_t k = nd - 1; k-- > 0;) {
            base -= t.off[k][c[k]];
            if (++c[k] < t.len[k]) {
                base += t.off[k][c[k]];
                break;
            }
            c[k] = 0;
            base += t.off[k][0];
        }
    }
}

Float64Array gather_part(const Selection& sel, const View& part) {
    Float64Array out = Float64Array::uninit(sel.result_shape);
    if (sel.size == 0) return out;
    const Tables t = make_tables(sel, part);
    const double* src = part.ptr;
    double* dst = out.ptr;
    auto run = [&](std::size_t lo, std::size_t hi) {
        walk_offsets(t, lo, hi, [&](std::size_t o, std::int64_t off) { dst[o] = src[off]; });
    };
    if (goes_parallel(WorkClass::medium, sel.size))
        parallel_for(sel.size, kGatherGrain, run);
    else
        run(0, sel.size);
    return out;
}

// Keys of integers and slices only: one strided view of the part, copied.
View basic_view(const std::vector<IndexItem>& items, const View& part) {
    View v;
    v.ptr = part.ptr;
    bool empty = false;
    for (std::size_t k = 0; k < items.size(); ++k) {
        const IndexItem& it = items[k];
        if (it.kind == Kind::Int) {
            if (it.index < 0 || static_cast<std::size_t>(it.index) >= part.dim[k]) index_out_of_bounds();
            continue;
        }
        const std::size_t n = slice_count(it.start, it.stop, it.step);
        empty |= n == 0;
        v.dim.push_back(n);
        v.strides.push_back(n > 1 ? part.strides[k] * it.step : part.strides[k]);
    }
    // Offsets only once every integer is known to be in range and no axis is
    // empty (an empty slice may start at the axis length).
    if (!empty)
        for (std::size_t k = 0; k < items.size(); ++k) {
            const IndexItem& it = items[k];
            const std::int64_t p = it.kind == Kind::Int ? it.index : it.start;
            v.ptr += p * part.strides[k];
        }
    return v;
}

bool all_basic(const std::vector<IndexItem>& items) {
    for (const IndexItem& it : items)
        if (it.advanced()) return false;
    return true;
}

NdArray getitem_multi(const NdArray& a, PyObject* key, std::span<const std::size_t> shape) {
    require_shape(a.data, shape);
    std::vector<IndexItem> items = parse_index_key(key, shape);
    pad_items(items, shape);
    NdArray r;
    if (all_basic(items)) {
        r.data = Float64Array::c_copy_of(basic_view(items, a.data));
        if (a.imag) r.imag = Float64Array::c_copy_of(basic_view(items, *a.imag));
        return r;
    }
    const Selection sel = build_selection(items);
    check_selection(sel, shape);
    r.data = gather_part(sel, a.data);
    if (a.imag) r.imag = gather_part(sel, *a.imag);
    return r;
}

// Writes the values (one, or one per selected element in row-major order of
// the selection) into one part. Serial and in order: the last write to a
// repeated position stays.
void scatter_part(const Selection& sel, const View& part, const std::vector<double>& values) {
    if (sel.size == 0) return;
    const Tables t = make_tables(sel, part);
    double* dst = part.ptr;
    if (values.size() == 1) {
        const double v = values[0];
        walk_offsets(t, 0, sel.size, [&](std::size_t, std::int64_t off) { dst[off] = v; });
    } else {
        const double* v = values.data();
        walk_offsets(t, 0, sel.size, [&](std::size_t o, std::int64_t off) { dst[off] = v[o]; });
    }
}

std::vector<double> array_values_c_order(const View& v) {
    std::vector<double> out(v.size());
    if (!out.empty()) gather_c(v, out.data());
    return out;
}

void setitem_multi(PyObject* a_obj, PyObject* key, std::span<const std::size_t> shape, PyObject* value) {
    require_valid_lengths(shape);
    std::vector<IndexItem> items = parse_index_key(key, shape);
    pad_items(items, shape);
    // The target is not borrowed yet, so the value may be the target itself:
    // it is copied here, before anything is written.
    NdArray v = value_to_ndarray(value);
    const std::vector<double> re = array_values_c_order(v.data);
    std::vector<double> im;
    if (v.imag) im = array_values_c_order(*v.imag);
    const Selection sel = build_selection(items);
    if (re.size() != 1 && re.size() != sel.size)
        throw_value_error("could not broadcast input array of size " + std::to_string(re.size()) +
                          " into selection of size " + std::to_string(sel.size));
    check_selection(sel, shape);
    ExclusiveBorrow borrow(as_ndarray(a_obj)->borrow_flag);
    NdArray& a = as_ndarray(a_obj)->value;
    // Key and value conversions ran Python code, which may have reshaped or
    // refilled the target: the positions were checked against `shape`, so it
    // must still be the target's shape.
    require_shape(a.data, shape);
    if (a.imag) require_shape(*a.imag, shape);
    if (v.imag && !a.imag) a.imag = Float64Array::filled(a.data.dim, 0.0);
    scatter_part(sel, a.data, re);
    if (a.imag) scatter_part(sel, *a.imag, v.imag ? im : std::vector<double>{0.0});
}

}  // namespace

// The ndarray argument of setitem_multi, checked but not borrowed: the
// borrow is taken only after every conversion that may run Python code.
struct UnborrowedArray {
    PyObject* obj;
};

}  // namespace tessary::indexing

namespace tessary {

template <>
struct Arg<indexing::UnborrowedArray> {
    indexing::UnborrowedArray v;
    explicit Arg(PyObject* o) : v{o} {
        if (!is_ndarray(o)) throw_not_instance(o, "ndarray");
    }
    indexing::UnborrowedArray get() const { return v; }
};

namespace indexing {
namespace {

// a[i, j, ...] with plain ints for every axis and the shape as a tuple of
// plain ints: one element read without building index items. Anything else,
// and every error, takes the general road, which reports it.
bool one_element(const NdArray& a, PyObject* key, PyObject* shape, NdArray& out) {
    if (!PyTuple_CheckExact(key) || !PyTuple_CheckExact(shape)) return false;
    const View& d = a.data;
    const std::size_t nd = d.ndim();
    if (static_cast<std::size_t>(PyTuple_GET_SIZE(key)) != nd || static_cast<std::size_t>(PyTuple_GET_SIZE(shape)) != nd)
        return false;
    std::int64_t off_re = 0, off_im = 0;
    for (std::size_t k = 0; k < nd; ++k) {
        PyObject* ik = PyTuple_GET_ITEM(key, static_cast<Py_ssize_t>(k));
        PyObject* sk = PyTuple_GET_ITEM(shape, static_cast<Py_ssize_t>(k));
        if (!PyLong_CheckExact(ik) || !PyLong_CheckExact(sk)) return false;
        int overflow;
        long long i = PyLong_AsLongLongAndOverflow(ik, &overflow);
        if (overflow) return false;
        long long len = PyLong_AsLongLongAndOverflow(sk, &overflow);
        if (overflow || len < 0 || static_cast<std::size_t>(len) != d.dim[k]) return false;
        if (i < 0) i += len;
        if (i < 0 || i >= len) return false;
        off_re += i * d.strides[k];
        if (a.imag) off_im += i * a.imag->strides[k];
    }
    out.data = Float64Array::scalar(d.ptr[off_re]);
    if (a.imag) out.imag = Float64Array::scalar(a.imag->ptr[off_im]);
    return true;
}

NdArray getitem_multi_fn(const NdArray& a, PyObject* key, PyObject* shape_obj) {
    NdArray r;
    if (one_element(a, key, shape_obj, r)) return r;
    auto shape = convert_argument<std::span<const std::uint64_t>>(shape_obj, "shape");
    const std::span<const std::uint64_t> s = shape.get();
    return getitem_multi(a, key, std::span<const std::size_t>(s.data(), s.size()));
}

void setitem_multi_fn(UnborrowedArray a, PyObject* key, std::span<const std::uint64_t> shape, PyObject* value) {
    setitem_multi(a.obj, key, std::span<const std::size_t>(shape.data(), shape.size()), value);
}

}  // namespace

std::span<PyMethodDef> multikey_functions() {
    static PyMethodDef rows[] = {
        def<"getitem_multi(a, key, shape)",
            "Copy of the selection that a tuple key (integers, slices, lists, index arrays or one whole-array "
            "mask) describes; shape is the array's shape.",
            getitem_multi_fn>(),
        def<"getitem_scalar(a, indices)",
            "One element as a Python float (the real part) from integer coordinates; missing trailing "
            "coordinates are 0.",
            getitem_scalar>(),
        def<"setitem_multi(a, key, shape, value)",
            "Assign a value (one element, or one per selected element) to the selection of a tuple key, in "
            "place.",
            setitem_multi_fn>(),
    };
    return rows;
}

}  // namespace indexing
}  // namespace tessary
