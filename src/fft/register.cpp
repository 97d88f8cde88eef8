// Registration of the Fourier transforms.
#include "fft/fft.hpp"
#include "module.hpp"

namespace tessary {

void register_fft_functions(PyObject* module) {
    // Static because function objects created from this table keep pointers into it; each row
    // gives a signature text, an empty docstring and the native function.
    static PyMethodDef rows[] = {
        def<"py_fft_ndarray(a)", "", fft::fft_flat>(),
        def<"py_ifft_ndarray(a)", "", fft::ifft_flat>(),
        def<"py_rfft_ndarray(a)", "", fft::rfft_flat>(),
        def<"py_irfft_ndarray(a, n)", "", fft::irfft_flat>(),
    };
    add_functions(module, rows);
}

}  // namespace tessary
