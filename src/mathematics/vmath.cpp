// Choice of the vector width, once per process.
#include "mathematics/vmath.hpp"

namespace tessary::vm {
namespace {

// The widths can differ in the last bit of a value, so one is used for
// every call of the process. The AVX-512 build also uses the DQ extension
// (every AVX-512 processor but the first many-core ones has it).
const BatchFn* choose() noexcept {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")) return kAvx512Table;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return kAvx2Table;
    return kSse2Table;
}

const BatchFn* const kChosen = choose();

}  // namespace

const BatchFn* active_table() noexcept { return kChosen; }

}  // namespace tessary::vm
