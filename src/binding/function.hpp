// Declaring Python callables: one row names the text signature, the
// docstring and the C++ body; the parser, keyword list, method flags and
// docstring all derive from it, so they cannot drift apart.
//
//   def<"linspace(start, stop, num=50, endpoint=True)", "Evenly spaced numbers.", linspace>()
//
// Bodies take converted C++ values (double, int64_t, const NdArray&, ...),
// never raw Python objects unless they ask for PyObject*, and return a C++
// value that is converted back (NdArray becomes a new ndarray object).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "binding/borrow.hpp"
#include "binding/errors.hpp"
#include "binding/pyref.hpp"
#include "binding/signature.hpp"
#include "core/array.hpp"
#include "core/errors.hpp"
#include "object/ndarray.hpp"

namespace tessary {

// ---- argument parsing ------------------------------------------------------

struct CallDesc {
    std::string_view cls;  // "" for module functions
    std::string_view name;
    const Param* params;
    std::size_t count;
    std::size_t positional;
    bool varargs;
};

using VarArgs = std::span<PyObject* const>;

// Places each argument in the slot of its parameter (nullptr when omitted)
// and surplus positionals in `rest` (only with *args). Raises the binding
// layer's TypeErrors: surplus positionals first, then keyword problems in
// keyword order, then missing arguments.
void parse_arguments(const CallDesc& d, PyObject* const* args, std::size_t nargs, PyObject* kwnames,
                     PyObject** slots, VarArgs& rest);

// For tp_new: the same from an argument tuple and keyword dictionary.
void parse_tuple_dict(const CallDesc& d, PyObject* args, PyObject* kwargs, PyObject** slots, VarArgs& rest,
                      PyRef& keep_alive);

// ---- argument conversion ---------------------------------------------------
// Arg<T> converts one Python argument into T; it lives until the body has
// returned and its result was converted, so borrows cover the whole call.

// Omitted -> empty; None and anything else go through T's conversion.
template <class T>
struct Opt {
    std::optional<T> value;
};

template <class T>
struct Arg;

template <>
struct Arg<const NdArray&> {
    const NdArray* value;
    SharedBorrow borrow;
    explicit Arg(PyObject* o) {
        if (!is_ndarray(o)) throw_not_instance(o, "ndarray");
        borrow = SharedBorrow(as_ndarray(o)->borrow_flag);
        value = &as_ndarray(o)->value;
    }
    const NdArray& get() const { return *value; }
};

template <>
struct Arg<NdArray&> {
    NdArray* value;
    ExclusiveBorrow borrow;
    explicit Arg(PyObject* o) {
        if (!is_ndarray(o)) throw_not_instance(o, "ndarray");
        borrow = ExclusiveBorrow(as_ndarray(o)->borrow_flag);
        value = &as_ndarray(o)->value;
    }
    NdArray& get() const { return *value; }
};

// An array argument that may be None or omitted.
template <>
struct Arg<const NdArray*> {
    const NdArray* value = nullptr;
    SharedBorrow borrow;
    explicit Arg(PyObject* o) {
        if (!o || o == Py_None) return;
        if (!is_ndarray(o)) throw_not_instance(o, "ndarray");
        borrow = SharedBorrow(as_ndarray(o)->borrow_flag);
        value = &as_ndarray(o)->value;
    }
    const NdArray* get() const { return value; }
};

double float_from_object(PyObject* o);
std::int64_t int64_from_object(PyObject* o);
std::uint64_t uint64_from_object(PyObject* o);
std::int32_t int32_from_object(PyObject* o);
bool strict_bool_from_object(PyObject* o);
std::string_view str_from_object(PyObject* o);
// A bytes object or an instance of a bytes subclass (bytearray and
// memoryview are refused); the span lives as long as the object.
std::span<const unsigned char> bytes_from_object(PyObject* o);
// A sequence of integers, each converted like a single argument. A str is
// refused although it is a sequence: its characters are not values.
std::vector<std::int64_t> int64_sequence_from_object(PyObject* o);
std::vector<std::uint64_t> uint64_sequence_from_object(PyObject* o);
std::vector<double> float64_sequence_from_object(PyObject* o);

template <>
struct Arg<double> {
    double v;
    explicit Arg(PyObject* o) : v(float_from_object(o)) {}
    double get() const { return v; }
};
template <>
struct Arg<std::int64_t> {
    std::int64_t v;
    explicit Arg(PyObject* o) : v(int64_from_object(o)) {}
    std::int64_t get() const { return v; }
};
template <>
struct Arg<std::uint64_t> {
    std::uint64_t v;
    explicit Arg(PyObject* o) : v(uint64_from_object(o)) {}
    std::uint64_t get() const { return v; }
};
template <>
struct Arg<std::int32_t> {
    std::int32_t v;
    explicit Arg(PyObject* o) : v(int32_from_object(o)) {}
    std::int32_t get() const { return v; }
};
template <>
struct Arg<bool> {
    bool v;
    explicit Arg(PyObject* o) : v(strict_bool_from_object(o)) {}
    bool get() const { return v; }
};
template <>
struct Arg<std::string_view> {
    std::string_view v;
    explicit Arg(PyObject* o) : v(str_from_object(o)) {}
    std::string_view get() const { return v; }
};
template <>
struct Arg<std::span<const unsigned char>> {
    std::span<const unsigned char> v;
    explicit Arg(PyObject* o) : v(bytes_from_object(o)) {}
    std::span<const unsigned char> get() const { return v; }
};
template <>
struct Arg<std::span<const std::int64_t>> {
    std::vector<std::int64_t> v;
    explicit Arg(PyObject* o) : v(int64_sequence_from_object(o)) {}
    std::span<const std::int64_t> get() const { return v; }
};
template <>
struct Arg<std::span<const std::uint64_t>> {
    std::vector<std::uint64_t> v;
    explicit Arg(PyObject* o) : v(uint64_sequence_from_object(o)) {}
    std::span<const std::uint64_t> get() const { return v; }
};
template <>
struct Arg<std::span<const double>> {
    std::vector<double> v;
    explicit Arg(PyObject* o) : v(float64_sequence_from_object(o)) {}
    std::span<const double> get() const { return v; }
};
template <>
struct Arg<PyObject*> {
    PyObject* v;
    explicit Arg(PyObject* o) : v(o) {}
    PyObject* get() const { return v; }
};

// Omitted or None -> nullopt.
template <class T>
struct Arg<std::optional<T>> {
    std::optional<Arg<T>> inner;
    explicit Arg(PyObject* o) {
        if (o && o != Py_None) inner.emplace(o);
    }
    std::optional<T> get() const { return inner ? std::optional<T>(inner->get()) : std::nullopt; }
};

// Omitted -> nullopt; None is converted like any other value.
template <class T>
struct Arg<Opt<T>> {
    std::optional<Arg<T>> inner;
    explicit Arg(PyObject* o) {
        if (o) inner.emplace(o);
    }
    Opt<T> get() const { return Opt<T>{inner ? std::optional<T>(inner->get()) : std::nullopt}; }
};

// ---- result conversion -----------------------------------------------------

inline PyObject* checked(PyObject* o) {
    if (!o) throw PythonError();
    return o;
}

inline PyObject* to_python(NdArray&& v) { return wrap_ndarray(std::move(v)); }
inline PyObject* to_python(PyRef&& r) { return checked(r.release()); }
inline PyObject* to_python(PyObject* o) { return checked(o); }
inline PyObject* to_python(double v) { return checked(PyFloat_FromDouble(v)); }
inline PyObject* to_python(bool v) { return PyBool_FromLong(v); }
inline PyObject* to_python(std::int64_t v) { return checked(PyLong_FromLongLong(v)); }
inline PyObject* to_python(std::uint64_t v) { return checked(PyLong_FromUnsignedLongLong(v)); }
inline PyObject* to_python(const std::string& s) {
    return checked(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}

// ---- the wrapper -------------------------------------------------------------

template <class F>
struct FnTraits;
template <class R, class... A>
struct FnTraits<R (*)(A...)> {
    using Result = R;
    using Args = std::tuple<A...>;
    static constexpr std::size_t arity = sizeof...(A);
};

template <class T>
Arg<T> convert_argument(PyObject* o, std::string_view param) {
    try {
        return Arg<T>(o);
    } catch (...) {
        set_python_error_from_current();
        add_argument_note(param);
        throw PythonError();
    }
}

// Self is converted without an argument note.
template <class T>
Arg<T> convert_self(PyObject* self) {
    return Arg<T>(self);
}

template <class T>
struct IsVarArgs : std::false_type {};
template <>
struct IsVarArgs<VarArgs> : std::true_type {};

// The converted arguments of one call, each a base of its own so that they
// are built (and destroyed) in parameter order.
template <std::size_t I, class H>
struct ArgLeaf {
    H value;
};
template <class Seq, class... H>
struct ArgPack;
template <std::size_t... I, class... H>
struct ArgPack<std::index_sequence<I...>, H...> : ArgLeaf<I, H>... {};

template <std::size_t I, class H>
H& pack_get(ArgLeaf<I, H>& leaf) {
    return leaf.value;
}

template <FixedString Cls, FixedString Sig, auto Fn>
struct Callable {
    using S = Signature<Sig>;
    using Traits = FnTraits<decltype(Fn)>;
    static constexpr std::size_t kSelf = S::is_method ? 1 : 0;
    static_assert(Traits::arity == S::count + kSelf,
                  "The text signature must name exactly as many parameters as the C++ body takes.");

    static constexpr CallDesc desc{Cls.view(), S::name, S::params.data(), S::count, S::positional,
                                   S::has_varargs};

    template <std::size_t I>
    using ParamType = std::tuple_element_t<I, typename Traits::Args>;

    template <std::size_t I>
    static auto make(PyObject* self, PyObject* const* slots, VarArgs rest) {
        using T = ParamType<I>;
        if constexpr (S::is_method && I == 0) {
            return convert_self<T>(self);
        } else if constexpr (IsVarArgs<std::remove_cvref_t<T>>::value) {
            (void)slots;
            return rest;
        } else {
            constexpr std::size_t k = I - kSelf;
            return convert_argument<T>(slots[k], S::params[k].name);
        }
    }

    template <class H>
    static decltype(auto) value_of(H& h) {
        if constexpr (std::is_same_v<std::remove_cvref_t<H>, VarArgs>)
            return h;
        else
            return h.get();
    }

    template <std::size_t... I>
    static PyObject* invoke(PyObject* self, PyObject* const* slots, VarArgs rest, std::index_sequence<I...>) {
        // Aggregate initialisation converts the arguments left to right, so
        // the first bad argument is the one reported, and builds each one in
        // place (a tuple would move them, and copying a just-written borrow
        // record stalls the processor on every call).
        ArgPack<std::index_sequence<I...>, decltype(make<I>(self, slots, rest))...> held{
            {make<I>(self, slots, rest)}...};
        (void)held;
        using R = typename Traits::Result;
        if constexpr (std::is_void_v<R>) {
            Fn(value_of(pack_get<I>(held))...);
            Py_RETURN_NONE;
        } else {
            return to_python(Fn(value_of(pack_get<I>(held))...));
        }
    }

    static PyObject* fastcall(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
        try {
            // The common call: every parameter given by position, nothing else.
            if (!S::has_varargs && !kwnames && static_cast<std::size_t>(nargs) == S::count)
                return invoke(self, args, VarArgs{}, std::make_index_sequence<Traits::arity>{});
            PyObject* slots[S::count > 0 ? S::count : 1] = {};
            VarArgs rest;
            parse_arguments(desc, args, static_cast<std::size_t>(nargs), kwnames, slots, rest);
            return invoke(self, slots, rest, std::make_index_sequence<Traits::arity>{});
        } catch (...) {
            set_python_error_from_current();
            return nullptr;
        }
    }

    static PyObject* noargs(PyObject* self, PyObject*) noexcept {
        try {
            PyObject* slots[1] = {};
            return invoke(self, slots, VarArgs{}, std::make_index_sequence<Traits::arity>{});
        } catch (...) {
            set_python_error_from_current();
            return nullptr;
        }
    }

    // Constructor form (tp_new): argument tuple and keyword dictionary.
    static PyObject* construct(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
        try {
            PyObject* slots[S::count > 0 ? S::count : 1] = {};
            VarArgs rest;
            PyRef keep;
            parse_tuple_dict(desc, args, kwargs, slots, rest, keep);
            return invoke(self, slots, rest, std::make_index_sequence<Traits::arity>{});
        } catch (...) {
            set_python_error_from_current();
            return nullptr;
        }
    }

    static PyMethodDef method_def(FixedString<1> = "") {
        PyMethodDef d{};
        d.ml_name = NameStorage<Sig>::value.data();
        if constexpr (S::count == 0) {
            d.ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&noargs));
            d.ml_flags = METH_NOARGS;
        } else {
            d.ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&fastcall));
            d.ml_flags = METH_FASTCALL | METH_KEYWORDS;
        }
        return d;
    }
};

// A module function row.
template <FixedString Sig, FixedString Doc, auto Fn>
PyMethodDef def() {
    PyMethodDef d = Callable<"", Sig, Fn>::method_def();
    d.ml_doc = DocStorage<Sig, Doc>::value.data();
    return d;
}

// A method row of class Cls (the signature starts with $self).
template <FixedString Cls, FixedString Sig, FixedString Doc, auto Fn>
PyMethodDef method() {
    static_assert(Signature<Sig>::is_method, "A method signature starts with $self.");
    PyMethodDef d = Callable<Cls, Sig, Fn>::method_def();
    d.ml_doc = DocStorage<Sig, Doc>::value.data();
    return d;
}

// Adds each function to the module and to its __all__, in order.
void add_functions(PyObject* module, std::span<PyMethodDef> defs);
// Adds one object under a name, appending the name to __all__.
void add_to_module(PyObject* module, const char* name, PyObject* obj);

}  // namespace tessary
