// Element rules of the arithmetic family: each one IEEE operation (or one C
// library call) on the two values as they stand.
#pragma once

#include <cmath>

namespace tessary::rules {

struct Add {
    static double apply(double a, double b) { return a + b; }
};
struct Subtract {
    static double apply(double a, double b) { return a - b; }
};
struct Multiply {
    static double apply(double a, double b) { return a * b; }
};
struct Divide {
    static double apply(double a, double b) { return a / b; }
};
struct Power {
    static double apply(double a, double b) { return std::pow(a, b); }
};
// C fmod: exact remainder with the dividend's sign, no floored adjustment.
struct Mod {
    static double apply(double a, double b) { return std::fmod(a, b); }
};

}  // namespace tessary::rules
