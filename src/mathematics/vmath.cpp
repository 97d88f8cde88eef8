// Choice of the vector width, once per process.
#include "mathematics/vmath.hpp"

namespace tessary::vm {
namespace {

struct Choice {
    const BatchFn* table;
    const char* name;
};

Choice choose() noexcept {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return {kAvx512Table, "avx512"};
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return {kAvx2Table, "avx2"};
    return {kSse2Table, "sse2"};
}

const Choice kChoice = choose();

}  // namespace

const BatchFn* active_table() noexcept { return kChoice.table; }
const char* active_width() noexcept { return kChoice.name; }

}  // namespace tessary::vm
