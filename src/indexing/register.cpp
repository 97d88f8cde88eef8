// Registration of the indexing and searching functions and methods.
#include <vector>

#include "indexing/indexing.hpp"
#include "indexing/search.hpp"
#include "indexing/slices.hpp"
#include "indexing/takeput.hpp"
#include "module.hpp"

namespace tessary {
namespace {

// Each span's rows are added to the module in the order the spans are listed, so a later group's
// rows come after an earlier group's.
void add_all(PyObject* module, std::initializer_list<std::span<PyMethodDef>> parts) {
    for (std::span<PyMethodDef> p : parts) add_functions(module, p);
}

}  // namespace

// The searching group: search_functions' rows first, then positional_functions'.
void register_searching_functions(PyObject* module) {
    add_all(module, {indexing::search_functions(), indexing::positional_functions()});
}

// Multikey rows first, then the late rows.
void register_multikey_functions(PyObject* module) {
    add_all(module, {indexing::multikey_functions(), indexing::late_functions()});
}

std::span<const PyMethodDef> indexing_methods() {
    // The lambda runs once, on the first call; later calls reuse the same static vector, so the
    // returned span stays valid for the rest of the program.
    static const std::vector<PyMethodDef> rows = [] {
        std::vector<PyMethodDef> t = {
            method<"ndarray", "nonzero($self)", "", indexing::nonzero>(),
        };
        // Order of the method rows: nonzero first, then the slice methods, then the take/put
        // methods.
        for (auto part : {indexing::slice_methods(), indexing::take_put_methods()})
            t.insert(t.end(), part.begin(), part.end());
        return t;
    }();
    return rows;
}

}  // namespace tessary
