// The repr and str slots of ndarray and the eight _format_* functions that
// the Python package calls to print an array as the element type it tracks.
#include <string>

#include "formatting/format.hpp"
#include "formatting/layout.hpp"
#include "module.hpp"

namespace tessary {
namespace {

// Only adds the wrapper and the dtype label around the text; the label never changes how the
// elements were formatted.
std::string wrapped(const std::string& text, const char* dtype) {
    return "tessary.ndarray(" + text + ") dtype=" + dtype;
}

// A complex array shows its imaginary parts and says so; a real one keeps
// the plain repr texts.
std::string array_repr(const NdArray& a) {
    // A present imaginary part selects the complex text; otherwise elements get the repr text, so
    // 2.0 prints as 2 and 0.5 as 0.5.
    if (a.imag) return wrapped(fmt::format_complex_array(a.data, &*a.imag), "complex128");
    return wrapped(fmt::format_array_text(a.data), "float64");
}

// The same element texts as the repr without the wrapper, so str does not use the aligned-point
// float layout.
std::string array_str(const NdArray& a) {
    if (a.imag) return fmt::format_complex_array(a.data, &*a.imag);
    return fmt::format_array_text(a.data);
}

// With no imaginary part nullptr is passed, and each real element is printed as x+0.j, or nan+nanj
// for NaN.
std::string complex_text(const NdArray& a) { return fmt::format_complex_array(a.data, a.imag ? &*a.imag : nullptr); }

std::string format_complex_repr(const NdArray& arr) { return wrapped(complex_text(arr), "complex128"); }
std::string format_complex_str(const NdArray& arr) { return complex_text(arr); }
// The int forms print each element's 64-bit pattern, not its value; the int_val forms below print
// values as integral repr text.
std::string format_int_repr(const NdArray& arr) { return wrapped(fmt::format_int_array(arr.data), "int64"); }
std::string format_int_str(const NdArray& arr) { return fmt::format_int_array(arr.data); }
std::string format_float_repr(const NdArray& arr) { return wrapped(fmt::format_float_array(arr.data), "float64"); }
std::string format_float_str(const NdArray& arr) { return fmt::format_float_array(arr.data); }
std::string format_int_val_repr(const NdArray& arr) { return wrapped(fmt::format_array_text(arr.data), "int64"); }
std::string format_int_val_str(const NdArray& arr) { return fmt::format_array_text(arr.data); }

// Exceptions are caught here and turned into a Python error with a null result, since none may
// leave a noexcept function; the borrow lives until the text is built or the catch runs.
template <std::string (*Text)(const NdArray&)>
PyObject* text_slot(PyObject* self) noexcept {
    try {
        auto* obj = as_ndarray(self);
        SharedBorrow borrow(obj->borrow_flag);
        return to_python(Text(obj->value));
    } catch (...) {
        set_python_error_from_current();
        return nullptr;
    }
}

}  // namespace

PyObject* ndarray_repr(PyObject* self) { return text_slot<array_repr>(self); }
PyObject* ndarray_str(PyObject* self) { return text_slot<array_str>(self); }

void register_format_functions(PyObject* module) {
    // Static for the same reason as any method table: the module's functions keep pointers into
    // these rows.
    static PyMethodDef rows[] = {
        def<"_format_complex_repr(arr)", "The repr of an array printed as complex numbers.", format_complex_repr>(),
        def<"_format_complex_str(arr)", "The str of an array printed as complex numbers.", format_complex_str>(),
        def<"_format_int_repr(arr)", "The repr of an array whose elements hold the bits of 64-bit integers.",
            format_int_repr>(),
        def<"_format_int_str(arr)", "The str of an array whose elements hold the bits of 64-bit integers.",
            format_int_str>(),
        def<"_format_float_repr(arr)", "The repr of an array printed as floats with aligned points.",
            format_float_repr>(),
        def<"_format_float_str(arr)", "The str of an array printed as floats with aligned points.",
            format_float_str>(),
        def<"_format_int_val_repr(arr)", "The repr of an array of integral values, labelled int64.",
            format_int_val_repr>(),
        def<"_format_int_val_str(arr)", "The str of an array of integral values.", format_int_val_str>(),
    };
    add_functions(module, rows);
}

}  // namespace tessary
