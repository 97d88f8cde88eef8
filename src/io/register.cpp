// The file group: NPY files, delimited text files and NPZ archives.
#include "io/npy.hpp"
#include "module.hpp"

namespace tessary {
namespace {

void save_npy(std::string_view filename, const NdArray& a) { io::save_npy(filename, a.data); }

NdArray load_npy(std::string_view filename) { return NdArray{io::load_npy(filename), std::nullopt}; }

}  // namespace

void register_io_functions(PyObject* module) {
    static PyMethodDef rows[] = {
        def<"save_npy(filename, a)", "", save_npy>(),
        def<"load_npy(filename)", "", load_npy>(),
    };
    add_functions(module, rows);
}

}  // namespace tessary
