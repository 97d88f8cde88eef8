// Argument parsing against a text signature, typed conversions and module
// registration. Everything that builds a message here is off the hot path.
#include <climits>
#include <string>
#include <vector>

#include "binding/function.hpp"

namespace tessary {
namespace {

// Builds the head of every message here: "Cls.name()" for a method, "name()" when cls is empty;
// cls "Grid" with name "fill" gives "Grid.fill()".
std::string full_name(const CallDesc& d) {
    std::string s;
    if (!d.cls.empty()) {
        s.append(d.cls);
        s.push_back('.');
    }
    s.append(d.name);
    s.append("()");
    return s;
}

// Counts the required parameters among the first d.positional to choose the wording: positional 3
// with 1 required and 4 given reads "f() takes from 1 to 3 positional arguments but 4 were given".
[[noreturn, gnu::cold, gnu::noinline]] void too_many_positional(const CallDesc& d, std::size_t given) {
    std::size_t required = 0;
    for (std::size_t i = 0; i < d.positional; ++i)
        if (d.params[i].required) ++required;
    std::string s = full_name(d);
    if (required == d.positional) {
        s += " takes " + std::to_string(d.positional);
    } else {
        s += " takes from " + std::to_string(required) + " to " + std::to_string(d.positional);
    }
    // Only called with given above d.positional, so "was" appears only when the function takes no
    // positional arguments.
    s += " positional arguments but " + std::to_string(given) + (given == 1 ? " was" : " were") + " given";
    throw_type_error(std::move(s));
}

// `what` carries the text between the function name and the quoted parameter, opening quote
// included; this closes the quote.
[[noreturn, gnu::cold, gnu::noinline]] void keyword_problem(const CallDesc& d, const char* what,
                                                              std::string_view name) {
    std::string s = full_name(d);
    s += what;
    s.append(name);
    s.push_back('\'');
    throw_type_error(std::move(s));
}

// Names are quoted and joined the English way: one gives 'a', two give 'a' and 'b', three give
// 'a', 'b', and 'c'.
[[noreturn, gnu::cold, gnu::noinline]] void missing(const CallDesc& d, const std::vector<std::string_view>& names,
                                                      bool keyword) {
    std::string s = full_name(d);
    s += " missing " + std::to_string(names.size()) + " required " + (keyword ? "keyword" : "positional") +
         (names.size() == 1 ? " argument" : " arguments") + ": ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            if (i + 1 == names.size())
                s += names.size() > 2 ? ", and " : " and ";
            else
                s += ", ";
        }
        s += "'";
        s.append(names[i]);
        s += "'";
    }
    throw_type_error(std::move(s));
}

// The keyword goes into the text as the str it is: it may hold a NUL or lone
// surrogates, which no UTF-8 text carries.
[[noreturn, gnu::cold, gnu::noinline]] void unexpected_keyword(const CallDesc& d, PyObject* key) {
    const std::string head = full_name(d) + " got an unexpected keyword argument '";
    PyErr_Format(PyExc_TypeError, "%s%U'", head.c_str(), key);
    throw PythonError();
}

// The view points into the UTF-8 buffer the str object caches, so it lives as long as the object;
// on failure the Python error stays set and is thrown as PythonError.
std::string_view utf8_view(PyObject* str) {
    Py_ssize_t n;
    const char* p = PyUnicode_AsUTF8AndSize(str, &n);
    if (!p) throw PythonError();
    return {p, static_cast<std::size_t>(n)};
}

}  // namespace

void parse_arguments(const CallDesc& d, PyObject* const* args, std::size_t nargs, PyObject* kwnames,
                     PyObject** slots, VarArgs& rest) {
    // In vectorcall layout keyword k's value sits at args[given + k], so the original count is
    // kept before nargs is clipped below.
    const std::size_t given = nargs;  // keyword values follow all positionals
    if (nargs > d.positional) {
        if (!d.varargs) too_many_positional(d, nargs);
        // Surplus positionals are a view into the caller's array, not copies, valid only for the
        // duration of the call.
        rest = VarArgs(args + d.positional, nargs - d.positional);
        nargs = d.positional;
    }
    // slots must hold d.count entries, all nullptr on entry: the duplicate check and the
    // missing-argument scans treat null as not given.
    for (std::size_t i = 0; i < nargs; ++i) slots[i] = args[i];
    if (kwnames) {
        Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < nkw; ++k) {
            PyObject* key_obj = PyTuple_GET_ITEM(kwnames, k);
            Py_ssize_t key_len;
            const char* key_utf8 = PyUnicode_AsUTF8AndSize(key_obj, &key_len);
            if (!key_utf8) {
                // Lone surrogates: no parameter has such a name.
                PyErr_Clear();
                unexpected_keyword(d, key_obj);
            }
            const std::string_view key(key_utf8, static_cast<std::size_t>(key_len));
            // d.count marks "not found"; the *args parameter is skipped so its name can never be
            // passed by keyword.
            std::size_t found = d.count;
            for (std::size_t i = 0; i < d.count; ++i) {
                if (d.params[i].kind != ParamKind::VarArgs && d.params[i].name == key) {
                    found = i;
                    break;
                }
            }
            if (found == d.count) unexpected_keyword(d, key_obj);
            // Catches a keyword naming a parameter already filled by position or by an earlier
            // keyword.
            if (slots[found]) keyword_problem(d, " got multiple values for argument '", d.params[found].name);
            slots[found] = args[given + static_cast<std::size_t>(k)];
        }
    }
    // Positional-or-keyword parameters are reported before keyword-only ones; reusing `absent` is
    // sound because the first report throws, so it is empty when the second scan starts.
    std::vector<std::string_view> absent;
    for (std::size_t i = 0; i < d.count; ++i)
        if (d.params[i].required && d.params[i].kind == ParamKind::Normal && !slots[i]) absent.push_back(d.params[i].name);
    if (!absent.empty()) missing(d, absent, false);
    for (std::size_t i = 0; i < d.count; ++i)
        if (d.params[i].required && d.params[i].kind == ParamKind::KeywordOnly && !slots[i])
            absent.push_back(d.params[i].name);
    if (!absent.empty()) missing(d, absent, true);
}

// With keywords, it builds a vectorcall layout and hands it to parse_arguments; keep_alive
// receives the built tuples because the slots point into them.
void parse_tuple_dict(const CallDesc& d, PyObject* args, PyObject* kwargs, PyObject** slots, VarArgs& rest,
                      PyRef& keep_alive) {
    Py_ssize_t npos = PyTuple_GET_SIZE(args);
    Py_ssize_t nkw = kwargs ? PyDict_GET_SIZE(kwargs) : 0;
    // No keywords: the argument tuple's own item array already has vectorcall layout and is passed
    // straight through.
    if (nkw == 0) {
        parse_arguments(d, &PyTuple_GET_ITEM(args, 0), static_cast<std::size_t>(npos), nullptr, slots, rest);
        return;
    }
    // Lay the call out as a vectorcall would: positionals, then keyword
    // values, with the keyword names in a tuple.
    PyRef flat = PyRef::steal(PyTuple_New(npos + nkw));
    PyRef names = PyRef::steal(PyTuple_New(nkw));
    if (!flat || !names) throw PythonError();
    for (Py_ssize_t i = 0; i < npos; ++i) {
        PyObject* item = PyTuple_GET_ITEM(args, i);
        Py_INCREF(item);
        PyTuple_SET_ITEM(flat.get(), i, item);
    }
    Py_ssize_t pos = 0, k = 0;
    PyObject *key, *value;
    // Dict iteration follows insertion order, so keyword errors are reported in the order the
    // caller wrote the keywords.
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
        // PyTuple_SET_ITEM steals a reference, so each key and value is increfed first.
        Py_INCREF(key);
        Py_INCREF(value);
        PyTuple_SET_ITEM(names.get(), k, key);
        PyTuple_SET_ITEM(flat.get(), npos + k, value);
        ++k;
    }
    PyObject* const* items = &PyTuple_GET_ITEM(flat.get(), 0);
    parse_arguments(d, items, static_cast<std::size_t>(npos), names.get(), slots, rest);
    // The slots point into `flat`; the caller keeps it alive for the call.
    PyRef both = PyRef::steal(PyTuple_Pack(2, flat.get(), names.get()));
    if (!both) throw PythonError();
    keep_alive = std::move(both);
}

// An exact float is read directly; any other object goes through PyFloat_AsDouble. Since -1.0 is
// also a valid result, only PyErr_Occurred tells failure apart.
double float_from_object(PyObject* o) {
    if (PyFloat_CheckExact(o)) return PyFloat_AS_DOUBLE(o);
    // An exact int converts directly; the general path would build a
    // temporary float object through int.__float__ first.
    if (PyLong_CheckExact(o)) {
        double v = PyLong_AsDouble(o);
        if (v == -1.0 && PyErr_Occurred()) throw PythonError();
        return v;
    }
    double v = PyFloat_AsDouble(o);
    if (v == -1.0 && PyErr_Occurred()) throw PythonError();
    return v;
}

// Returns -1 both as a value and as the error marker, so the pending error decides; an int outside
// 64 bits raises OverflowError.
std::int64_t int64_from_object(PyObject* o) {
    long long v = PyLong_AsLongLong(o);
    if (v == -1 && PyErr_Occurred()) throw PythonError();
    return v;
}

// PyLong_AsUnsignedLongLong takes only int objects, so anything else is first turned into an int
// through PyNumber_Index; negative values raise OverflowError.
std::uint64_t uint64_from_object(PyObject* o) {
    if (PyLong_CheckExact(o)) {
        unsigned long long v = PyLong_AsUnsignedLongLong(o);
        if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw PythonError();
        return v;
    }
    PyRef index = PyRef::steal(PyNumber_Index(o));
    if (!index) throw PythonError();
    unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw PythonError();
    return v;
}

// Two overflow routes meet in one message: 2**31 fits long long but fails the range test, while
// 2**70 sets the overflow flag.
std::int32_t int32_from_object(PyObject* o) {
    // Any integer outside 32 bits, however far, gets the same message.
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (v == -1 && PyErr_Occurred()) throw PythonError();
    if (overflow != 0 || v < INT32_MIN || v > INT32_MAX)
        throw_error(ErrorKind::Overflow, "out of range integral type conversion attempted");
    return static_cast<std::int32_t>(v);
}

// Only the two bool singletons pass; 1, 0 and other truthy objects are refused as not instances of
// bool.
bool strict_bool_from_object(PyObject* o) {
    if (o == Py_True) return true;
    if (o == Py_False) return false;
    throw_not_instance(o, "bool");
}

// Accepts str subclasses too, since PyUnicode_Check is not an exact check.
std::string_view str_from_object(PyObject* o) {
    if (!PyUnicode_Check(o)) throw_not_instance(o, "str");
    return utf8_view(o);
}

std::span<const unsigned char> bytes_from_object(PyObject* o) {
    if (!PyBytes_Check(o)) throw_not_instance(o, "bytes");
    return {reinterpret_cast<const unsigned char*>(PyBytes_AS_STRING(o)),
            static_cast<std::size_t>(PyBytes_GET_SIZE(o))};
}

namespace {

// A str is refused first because it passes PySequence_Check; PySequence_Fast then yields a list or
// tuple to index, and any conversion failure throws from the middle of the loop.
template <class T, T (*Convert)(PyObject*)>
std::vector<T> sequence_from_object(PyObject* o) {
    if (PyUnicode_Check(o)) throw_type_error("a str cannot be taken as a sequence of values");
    if (!PySequence_Check(o)) throw_not_instance(o, "Sequence");
    PyRef seq = PyRef::steal(PySequence_Fast(o, ""));
    if (!seq) throw PythonError();
    std::vector<T> out;
    // Items are converted one by one; a conversion hook may change a list
    // under us, so the size is read again on every step.
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq.get()); ++i) {
        PyRef item = PyRef::borrow(PySequence_Fast_GET_ITEM(seq.get(), i));
        out.push_back(Convert(item.get()));
    }
    return out;
}

}  // namespace

std::vector<std::int64_t> int64_sequence_from_object(PyObject* o) {
    return sequence_from_object<std::int64_t, int64_from_object>(o);
}

std::vector<std::uint64_t> uint64_sequence_from_object(PyObject* o) {
    return sequence_from_object<std::uint64_t, uint64_from_object>(o);
}

std::vector<double> float64_sequence_from_object(PyObject* o) {
    return sequence_from_object<double, float_from_object>(o);
}

// Creates __all__ as an empty list when reading it fails for any reason; an existing __all__ must
// be a list, or PyList_Append fails and the error is raised.
void add_to_module(PyObject* module, const char* name, PyObject* obj) {
    PyObject* all = PyObject_GetAttrString(module, "__all__");
    if (!all) {
        PyErr_Clear();
        all = PyList_New(0);
        // all_ref does not own the new list yet, so it is released by hand on this path.
        if (!all || PyObject_SetAttrString(module, "__all__", all) < 0) {
            Py_XDECREF(all);
            throw PythonError();
        }
    }
    PyRef all_ref = PyRef::steal(all);
    PyRef key = PyRef::steal(PyUnicode_FromString(name));
    if (!key || PyList_Append(all, key.get()) < 0) throw PythonError();
    if (PyObject_SetAttr(module, key.get(), obj) < 0) throw PythonError();
}

// Each function gets the module as self and its name as __module__; the function objects keep
// pointers to the PyMethodDef entries, so defs must outlive them.
void add_functions(PyObject* module, std::span<PyMethodDef> defs) {
    PyRef modname = PyRef::steal(PyModule_GetNameObject(module));
    if (!modname) throw PythonError();
    for (PyMethodDef& d : defs) {
        PyRef fn = PyRef::steal(PyCFunction_NewEx(&d, module, modname.get()));
        if (!fn) throw PythonError();
        add_to_module(module, d.ml_name, fn.get());
    }
}

}  // namespace tessary
