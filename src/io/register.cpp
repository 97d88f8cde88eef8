// The file group: NPY files, delimited text files and NPZ archives.
#include "io/npy.hpp"
#include "io/npz.hpp"
#include "io/text.hpp"
#include "module.hpp"

namespace tessary {
namespace {

NdArray real_array(Float64Array&& a) { return NdArray{std::move(a), std::nullopt}; }

void save_npy(std::string_view filename, const NdArray& a) { io::save_npy(filename, a.data); }

NdArray load_npy(std::string_view filename) { return real_array(io::load_npy(filename)); }

void save_text(std::string_view filename, const NdArray& a, Opt<std::string_view> fmt,
               Opt<std::string_view> delimiter) {
    io::save_text(filename, a.data, fmt.value.value_or("%.18e"), delimiter.value.value_or(" "));
}

NdArray load_text(std::string_view filename, std::optional<std::string_view> delimiter,
                  Opt<std::uint64_t> skiprows) {
    return real_array(io::load_text(filename, delimiter, skiprows.value.value_or(0)));
}

// Both arguments are checked to be lists of equal length before the file is created, so a type or
// length mismatch raises without touching the file system.
void savez_npz(std::string_view filename, PyObject* arrays, PyObject* names) {
    if (!PyList_Check(arrays)) throw_not_instance(arrays, "list");
    if (!PyList_Check(names)) throw_not_instance(names, "list");
    if (PyList_GET_SIZE(arrays) != PyList_GET_SIZE(names)) throw_value_error("arrays and names length mismatch");
    io::File f = io::File::create(filename);
    io::ZipWriter zip(f);
    // On any exception the archive is still closed off with a directory by finish_quietly and the
    // original error is rethrown; f.close runs only after a successful finish.
    try {
        // Nothing below runs Python code, so the lists keep their lengths;
        // each item is still held by a reference of our own.
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(arrays) && i < PyList_GET_SIZE(names); ++i) {
            PyRef item = PyRef::borrow(PyList_GET_ITEM(arrays, i));
            PyRef name = PyRef::borrow(PyList_GET_ITEM(names, i));
            if (!is_ndarray(item.get())) throw_not_instance(item.get(), "ndarray");
            // The borrow covers the write: the member is taken straight from
            // the array's memory, and no Python code runs meanwhile.
            SharedBorrow borrow(as_ndarray(item.get())->borrow_flag);
            // Names get ".npy" appended unless they already end with it, so "a" and "a.npy" both
            // become "a.npy" and start_member throws on the second as a duplicate.
            std::string member = io::npz_member_name(str_from_object(name.get()));
            io::write_npz_member(zip, std::move(member), as_ndarray(item.get())->value.data);
        }
        zip.finish();
    } catch (...) {
        zip.finish_quietly();
        throw;
    }
    f.close();
}

// Returns a new list of (name, ndarray) tuples in the archive's central directory order, names
// without their trailing ".npy".
PyObject* load_npz(std::string_view filename) {
    auto members = io::read_npz_members(filename);
    // The list is created at its full length and each slot is filled in place; PyList_SET_ITEM
    // takes over the tuple's reference, so nothing else releases it.
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(members.size())));
    if (!list) throw PythonError();
    for (std::size_t i = 0; i < members.size(); ++i) {
        auto& [name, array] = members[i];
        PyRef str = PyRef::steal(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
        if (!str) throw PythonError();
        PyRef arr = PyRef::steal(wrap_ndarray(real_array(std::move(array))));
        if (!arr) throw PythonError();
        // PyTuple_Pack takes references of its own, so str and arr can drop theirs at the end of
        // the iteration.
        PyObject* pair = PyTuple_Pack(2, str.get(), arr.get());
        if (!pair) throw PythonError();
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), pair);
    }
    return list.release();
}

}  // namespace

void register_io_functions(PyObject* module) {
    // The table is static because the module keeps pointers into its PyMethodDef entries after
    // registration returns.
    static PyMethodDef rows[] = {
        def<"save_npy(filename, a)", "", save_npy>(),
        def<"load_npy(filename)", "", load_npy>(),
        def<"save_text(filename, a, fmt=\"%.18e\", delimiter=\" \")", "", save_text>(),
        def<"load_text(filename, delimiter=None, skiprows=0)", "", load_text>(),
        def<"savez_npz(filename, arrays, names)", "", savez_npz>(),
        def<"load_npz(filename)", "", load_npz>(),
    };
    add_functions(module, rows);
}

}  // namespace tessary
