// Compile-time reading of text signatures such as
//   "linspace(start, stop, num=50, endpoint=True)"  or  "item($self, *args)".
// The signature is the one description of a Python callable: its name, the
// keyword names it accepts, which parameters are required, and the head of
// its docstring all come from this text.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace tessary {

template <std::size_t N>
struct FixedString {
    char chars[N]{};
    constexpr FixedString(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) chars[i] = s[i];
    }
    constexpr FixedString() = default;
    constexpr std::string_view view() const { return {chars, N - 1}; }
    constexpr const char* c_str() const { return chars; }
};

enum class ParamKind : unsigned char { Normal, VarArgs, KeywordOnly };

struct Param {
    std::string_view name;
    bool required = true;
    ParamKind kind = ParamKind::Normal;
};

namespace sigparse {

// Hand-written searches: the library's find() is not usable in constant
// evaluation under the undefined-behaviour sanitizer with this compiler.
constexpr std::size_t find_char(std::string_view s, char c) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == c) return i;
    return std::string_view::npos;
}

constexpr std::size_t rfind_char(std::string_view s, char c) {
    for (std::size_t i = s.size(); i-- > 0;)
        if (s[i] == c) return i;
    return std::string_view::npos;
}

constexpr bool equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

constexpr std::string_view trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// The text between the outer parentheses.
constexpr std::string_view inner(std::string_view sig) {
    std::size_t open = find_char(sig, '(');
    std::size_t close = rfind_char(sig, ')');
    return sig.substr(open + 1, close - open - 1);
}

// Split the parameter list at top-level commas (commas inside quoted
// defaults do not count); calls f(piece) for each.
template <class F>
constexpr void split(std::string_view list, F&& f) {
    if (trim(list).empty()) return;
    char quote = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        char c = list[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ',') {
            f(trim(list.substr(start, i - start)));
            start = i + 1;
        }
    }
    f(trim(list.substr(start)));
}

constexpr bool has_self(std::string_view sig) {
    bool first = true, self = false;
    split(inner(sig), [&](std::string_view p) {
        if (first) self = equal(p, "$self");
        first = false;
    });
    return self;
}

constexpr std::size_t count(std::string_view sig) {
    std::size_t n = 0;
    split(inner(sig), [&](std::string_view p) {
        if (!equal(p, "$self")) ++n;
    });
    return n;
}

template <std::size_t N>
constexpr std::array<Param, N> params(std::string_view sig) {
    std::array<Param, N> out{};
    std::size_t i = 0;
    bool after_star = false;
    split(inner(sig), [&](std::string_view p) {
        if (equal(p, "$self")) return;
        Param q;
        std::size_t eq = find_char(p, '=');
        q.required = (eq == std::string_view::npos);
        std::string_view name = trim(p.substr(0, eq));
        if (!name.empty() && name.front() == '*') {
            q.kind = ParamKind::VarArgs;
            q.required = false;
            name.remove_prefix(1);
            after_star = true;
        } else if (after_star) {
            q.kind = ParamKind::KeywordOnly;
        }
        q.name = name;
        out[i++] = q;
    });
    return out;
}

}  // namespace sigparse

// Everything the argument parser needs to know about one callable.
template <FixedString Sig>
struct Signature {
    static constexpr std::string_view text = Sig.view();
    static constexpr std::string_view name = text.substr(0, sigparse::find_char(text, '('));
    static constexpr bool is_method = sigparse::has_self(text);
    static constexpr std::size_t count = sigparse::count(text);
    static constexpr std::array<Param, count> params = sigparse::params<count>(text);
    static constexpr bool has_varargs = [] {
        for (const Param& p : params)
            if (p.kind == ParamKind::VarArgs) return true;
        return false;
    }();
    // Parameters that can be given by position (before any *args).
    static constexpr std::size_t positional = [] {
        std::size_t n = 0;
        for (const Param& p : params) {
            if (p.kind != ParamKind::Normal) break;
            ++n;
        }
        return n;
    }();
    static constexpr std::size_t required_positional = [] {
        std::size_t n = 0;
        for (std::size_t i = 0; i < positional; ++i)
            if (params[i].required) ++n;
        return n;
    }();
};

// NUL-terminated copy of the callable's name, for the method record.
template <FixedString Sig>
struct NameStorage {
    static constexpr auto value = [] {
        constexpr std::string_view n = Signature<Sig>::name;
        std::array<char, n.size() + 1> out{};
        for (std::size_t i = 0; i < n.size(); ++i) out[i] = n[i];
        return out;
    }();
};

// "signature\n--\n\ndescription", as the interpreter reads text signatures.
template <FixedString Sig, FixedString Doc>
struct DocStorage {
    static constexpr auto value = [] {
        constexpr std::string_view s = Sig.view();
        constexpr std::string_view d = Doc.view();
        constexpr std::string_view sep = "\n--\n\n";
        std::array<char, s.size() + sep.size() + d.size() + 1> out{};
        std::size_t k = 0;
        for (char c : s) out[k++] = c;
        for (char c : sep) out[k++] = c;
        for (char c : d) out[k++] = c;
        return out;
    }();
};

}  // namespace tessary
