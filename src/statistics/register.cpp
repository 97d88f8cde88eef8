// The statistics group of module functions and the reducing ndarray methods.
#include "module.hpp"
#include "object/functions.hpp"
#include "statistics/functions.hpp"

namespace tessary {

// Each row is built from three template arguments: a signature string, a docstring (empty for most
// rows) and the C++ function from the stats namespace that the row calls.
void register_statistics_functions(PyObject* module) {
    using namespace stats;
    // Static storage: CPython's function objects keep pointers into the PyMethodDef rows they were
    // built from, so the table must outlive this call and last as long as the module.
    static PyMethodDef rows[] = {
        def<"sum(x, axis=None, keepdims=False)", "", sum>(),
        def<"prod(x, axis=None, keepdims=False)", "", prod>(),
        def<"mean(x, axis=None, keepdims=False)", "", mean>(),
        def<"std(x, axis=None, ddof=0, keepdims=False)", "", std_>(),
        def<"var(x, axis=None, ddof=0, keepdims=False)", "", var>(),
        def<"min(x, axis=None, keepdims=False)", "", min>(),
        def<"max(x, axis=None, keepdims=False)", "", max>(),
        def<"argmin(x)", "", argmin>(),
        def<"argmax(x)", "", argmax>(),
        def<"median(x, axis=None)", "", median>(),
        def<"average(a, axis=None, weights=None, returned=False)", "", average>(),
        def<"percentile(x, q, axis=None, keepdims=False)", "", percentile>(),
        def<"ptp(x, axis=None)", "", ptp>(),
        def<"histogram(a, bins=10, range=None)", "", histogram>(),
        def<"histogram2d_rs(x, y, bins=10)", "", histogram2d_rs>(),
        def<"corrcoef_rs(a)", "", corrcoef_rs>(),
        def<"cov(a, rowvar=True)", "", cov>(),
        def<"bincount(x, minlength=0)", "", bincount>(),
        def<"gradient(f)", "", gradient>(),
        def<"diff(a, n=1, axis=...)", "", diff>(),
        def<"trapz(y, dx=1.0)", "", trapz>(),
        def<"digitize(x, bins)", "", digitize>(),
        def<"argmax_axis(a, axis=None)", "", argmax_axis>(),
        def<"argmin_axis(a, axis=None)", "", argmin_axis>(),
        def<"nan_to_num(x, nan=0.0, posinf=None, neginf=None)", "", nan_to_num>(),
        def<"ediff1d(ary, to_end=None, to_begin=None)", "", ediff1d>(),
        def<"trim_zeros(filt, trim=\"fb\")", "", trim_zeros>(),
        def<"bincount_weighted(x, weights, minlength=0)", "", bincount_weighted>(),
        def<"nansum(x, axis=None, keepdims=False)", "沿轴求和（NaN 视为 0）。", nansum>(),
        def<"nanprod(x, axis=None, keepdims=False)", "沿轴求积（NaN 视为 1）。", nanprod>(),
        def<"nanmax(x, axis=None, keepdims=False)", "沿轴求最大值（忽略 NaN；若全为 NaN 则返回 NaN）。", nanmax>(),
        def<"nanmin(x, axis=None, keepdims=False)", "沿轴求最小值（忽略 NaN；若全为 NaN 则返回 NaN）。", nanmin>(),
        def<"nanmean(x, axis=None, keepdims=False)", "沿轴求均值（忽略 NaN；若全为 NaN 则返回 NaN）。", nanmean>(),
        def<"nanvar(x, axis=None, ddof=0, keepdims=False)",
            "沿轴求方差（忽略 NaN；若有效元素数 <= ddof 则返回 NaN）。", nanvar>(),
        def<"nanstd(x, axis=None, ddof=0, keepdims=False)", "沿轴求标准差（忽略 NaN）。", nanstd>(),
        def<"nanargmax_axis(a, axis=None)",
            "Position of the maximum along the axis, NaN ignored; 0 where every value is NaN.", nanargmax_axis>(),
        def<"nanargmin_axis(a, axis=None)",
            "Position of the minimum along the axis, NaN ignored; 0 where every value is NaN.", nanargmin_axis>(),
        def<"nancumsum(x, axis=None)",
            "Cumulative sum with NaN treated as 0; axis=None works on the flattened array.", nancumsum>(),
        def<"nancumprod(x, axis=None)", "累积积（NaN 视为 1）。axis=None 时按扁平展开。", nancumprod>(),
    };
    // The rows go to add_functions as one array. Unlike the tp_methods table of parallel_context,
    // this table ends with no null row.
    add_functions(module, rows);
}

// Returns the reducing methods of ndarray as a span over a static table. The table has no null
// row, so the span's size is the row count, and the span stays valid for the life of the process.
// cumsum and cumprod appear here and not among the module functions above.
std::span<const PyMethodDef> statistics_methods() {
    using namespace stats;
    // In CPython's text-signature convention, the $self in each signature string marks the bound
    // receiver, so introspection shows the method without it.
    static const PyMethodDef table[] = {
        method<"ndarray", "sum($self, axis=None, keepdims=False)", "", method_sum>(),
        method<"ndarray", "mean($self, axis=None, keepdims=False)", "", method_mean>(),
        method<"ndarray", "std($self, axis=None, ddof=0, keepdims=False)", "", method_std>(),
        method<"ndarray", "var($self, axis=None, ddof=0, keepdims=False)", "", method_var>(),
        method<"ndarray", "min($self, axis=None, keepdims=False)", "", method_min>(),
        method<"ndarray", "max($self, axis=None, keepdims=False)", "", method_max>(),
        method<"ndarray", "prod($self, axis=None, keepdims=False)", "", method_prod>(),
        method<"ndarray", "argmin($self)", "", method_argmin>(),
        method<"ndarray", "argmax($self)", "", method_argmax>(),
        method<"ndarray", "cumsum($self, axis=None)", "", method_cumsum>(),
        method<"ndarray", "cumprod($self, axis=None)", "", method_cumprod>(),
    };
    // The array converts to a span that records its length.
    return table;
}

}  // namespace tessary
