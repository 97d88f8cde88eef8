/*
 * Works out the result shape of a two-operand broadcast, refuses results too large to address, and
 * prints shapes for error messages. It also builds views that read an operand at the result shape
 * through stride-0 axes, without copying. stretched_copy_class runs stretch_view on a data-less
 * row-major view of the operand's shape, so the layout class it reports depends only on the two
 * shapes.
 */
#include "elementwise/broadcast.hpp"

#include "core/errors.hpp"

namespace tessary {

bool broadcast_shape(const Shape& a, const Shape& b, Shape& result) {
    const std::size_t r = std::max(a.size(), b.size());
    result = Shape(r, 1);
    for (std::size_t i = 0; i < r; ++i) {
        // An index below the padding reads as 1. For example, a = [3, 1] and b = [4] give r = 2.
        // At i = 0, d1 = 3 and d2 = 1, so the result takes 3. At i = 1, d1 = 1 and d2 = 4, so the
        // result takes 4. The shape is [3, 4].
        const std::size_t d1 = i + a.size() >= r ? a[i + a.size() - r] : 1;
        const std::size_t d2 = i + b.size() >= r ? b[i + b.size() - r] : 1;
        // On a clash such as 2 against 3 the function returns early, leaving `result` only partly
        // written.
        if (d1 != d2 && d1 != 1 && d2 != 1) return false;
        result[i] = d1 == 1 ? d2 : d1;
    }
    return true;
}

void check_broadcast_size(const Shape& result) {
    if (!addressable(result)) throw_value_error("Broadcasting failed");
}

std::string shape_text(const Shape& s) {
    std::string t = "[";
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i) t += ", ";
        t += std::to_string(s[i]);
    }
    t += "]";
    return t;
}

View stretch_view(const View& v, const Shape& result) {
    View out;
    out.ptr = v.ptr;
    out.dim = result;
    out.strides = Strides(result.size(), 0);
    // Precondition: `result` has at least v's rank, or this unsigned difference wraps.
    const std::size_t pad = result.size() - v.ndim();
    // Only an axis whose length already matches keeps its stride. An axis stretched from 1 stays
    // at stride 0.
    for (std::size_t a = 0; a < v.ndim(); ++a)
        if (v.dim[a] == result[pad + a]) out.strides[pad + a] = v.strides[a];
    return out;
}

LayoutClass stretched_copy_class(const Shape& shape, const Shape& result) {
    View fake;
    fake.dim = shape;
    fake.strides = c_strides(shape);
    return classify(stretch_view(fake, result));
}

}  // namespace tessary
