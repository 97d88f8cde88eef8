// Bodies of the statistics functions and of the reducing ndarray methods.
#pragma once

#include <cstdint>
#include <optional>

#include "binding/function.hpp"
#include "core/array.hpp"

namespace tessary::stats {

// Whole-array and axis reductions; the module functions release the
// interpreter lock around the core, the methods keep it.
NdArray sum(const NdArray& x, std::optional<std::int64_t> axis, Opt<bool> keepdims);
NdArray mean(const NdArray& x, std::optional<std::int64_t> axis, Opt<bool> keepdims);
NdArray std_(const NdArray& x, std::optional<std::int64_t> axis, Opt<std::uint64_t> ddof, Opt<bool> keepdims);
NdArray var(const NdArray& x, std::optional<std::int64_t> axis, Opt<std::uint64_t> ddof, Opt<bool> keepdims);
NdArray min(const NdArray& x, std::optional<std::int64_t> axis, Opt<bool> keepdims);
NdArray max(const NdArray& x, std::optional<std::int64_t> axis, Opt<bool> keepdims);
NdArray prod(const NdArray& x, std::optional<std::int64_t> axis, Opt<bool> keepdims);
NdArray ptp(const NdArray& x, std::optional<std::int64_t> axis);
std::uint64_t argmax(const NdArray& x);
std::uint64_t argmin(const NdArray& x);
NdArray argmax_axis(const NdArray& a, std::optional<std::int32_t> axis);
NdArray argmin_axis(const NdArray& a, std::optional<std::int32_t> axis);

NdArray method_sum(const NdArray& self, std::optional<std::int64_t> axis, Opt<bool> keepdims);
NdArray method_mean(const NdArray& self, std::optional<std::int64_t> axis, Opt<bool> keepdims);
NdArray method_std(const NdArray& self, std::optional<std::int64_t> axis, Opt<std::uint64_t> ddof,
                   Opt<bool> keepdims);
NdArray method_var(const NdArray& self, std::optional<std::int64_t> axis, Opt<std::uint64_t> ddof,
                   Opt<bool> keepdims);
NdArray method_min(const NdArray& self, std::optional<std::int64_t> axis, Opt<bool> keepdims);
NdArray method_max(const NdArray& self, std::optional<std::int64_t> axis, Opt<bool> keepdims);
NdArray method_prod(const NdArray& self, std::optional<std::int64_t> axis, Opt<bool> keepdims);
std::uint64_t method_argmax(const NdArray& self);
std::uint64_t method_argmin(const NdArray& self);
NdArray method_cumsum(const NdArray& self, std::optional<std::int64_t> axis);
NdArray method_cumprod(const NdArray& self, std::optional<std::int64_t> axis);

// NaN-skipping reductions.
NdArray nansum(const NdArray& x, std::optional<std::int64_t> axis, Opt<bool> keepdims);
NdArray nanprod(const NdArray& x, std::optional<std::int64_t> axis, Opt<bool> keepdims);
NdArray nanmax(const NdArray& x, std::optional<std::int64_t> axis, Opt<bool> keepdims);
NdArray nanmin(const NdArray& x, std::optional<std::int64_t> axis, Opt<bool> keepdims);
NdArray nanmean(const NdArray& x, std::optional<std::int64_t> axis, Opt<bool> keepdims);
NdArray nanvar(const NdArray& x, std::optional<std::int64_t> axis, Opt<std::uint64_t> ddof, Opt<bool> keepdims);
NdArray nanstd(const NdArray& x, std::optional<std::int64_t> axis, Opt<std::uint64_t> ddof, Opt<bool> keepdims);
NdArray nanargmax_axis(const NdArray& a, std::optional<std::int64_t> axis);
NdArray nanargmin_axis(const NdArray& a, std::optional<std::int64_t> axis);
NdArray nancumsum(const NdArray& x, std::optional<std::int64_t> axis);
NdArray nancumprod(const NdArray& x, std::optional<std::int64_t> axis);

// Order statistics and the weighted mean.
NdArray median(const NdArray& x, std::optional<std::int64_t> axis);
NdArray percentile(const NdArray& x, double q, std::optional<std::int64_t> axis, Opt<bool> keepdims);
NdArray average(const NdArray& a, std::optional<std::int64_t> axis, const NdArray* weights, Opt<bool> returned);

// Histograms, counts and binning.
PyObject* histogram(const NdArray& a, Opt<std::uint64_t> bins, PyObject* range);
PyObject* histogram2d_rs(const NdArray& x, const NdArray& y, Opt<std::uint64_t> bins);
NdArray bincount(const NdArray& x, Opt<std::uint64_t> minlength);
NdArray bincount_weighted(const NdArray& x, const NdArray& weights, Opt<std::uint64_t> minlength);
NdArray digitize(const NdArray& x, const NdArray& bins);

// Covariance and correlation.
NdArray cov(const NdArray& a, Opt<bool> rowvar);
NdArray corrcoef_rs(const NdArray& a);

// Differences, integrals and value cleaning.
NdArray gradient(const NdArray& f);
NdArray diff(const NdArray& a, Opt<std::int64_t> n, Opt<std::int64_t> axis);
NdArray ediff1d(const NdArray& ary, std::optional<std::span<const double>> to_end,
                std::optional<std::span<const double>> to_begin);
NdArray trapz(const NdArray& y, Opt<double> dx);
NdArray nan_to_num(const NdArray& x, Opt<double> nan, std::optional<double> posinf, std::optional<double> neginf);
NdArray trim_zeros(const NdArray& filt, Opt<std::string_view> trim);

}  // namespace tessary::stats
