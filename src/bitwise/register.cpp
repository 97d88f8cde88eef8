// Registration of the bitwise group in its fixed order (gcd and lcm are
// registered by the mathematics run, where the module lists them).
#include "bitwise/bitwise.hpp"
#include "module.hpp"

namespace tessary {

void register_bitwise_functions(PyObject* module) {
    static PyMethodDef rows[] = {
        def<"invert(x)", "", bitwise::invert>(),
        def<"bitwise_and(x1, x2)", "", bitwise::bitwise_and>(),
        def<"bitwise_or(x1, x2)", "", bitwise::bitwise_or>(),
        def<"bitwise_xor(x1, x2)", "", bitwise::bitwise_xor>(),
        def<"bitwise_not(x)", "", bitwise::bitwise_not>(),
        def<"left_shift(x1, x2)", "", bitwise::left_shift>(),
        def<"right_shift(x1, x2)", "", bitwise::right_shift>(),
        def<"binary_repr(num, width)", "", bitwise::binary_repr>(),
        def<"packbits(a, bitorder=\"big\")", "将布尔/整数数组按比特打包为 uint8", bitwise::packbits>(),
        def<"unpackbits(a, count=None, bitorder=\"big\")", "将 uint8 数组展开为比特", bitwise::unpackbits>(),
        def<"bitwise_count(x)",
            "Counts, element by element, the one bits of the binary form of the absolute value "
            "(an 8-bit unsigned count).",
            bitwise::bitwise_count>(),
    };
    add_functions(module, rows);
}

}  // namespace tessary
