/*
 * Declares the binding table for the take and put array methods.
 */
#pragma once

#include <span>

#include "binding/function.hpp"

namespace tessary::indexing {

std::span<const PyMethodDef> take_put_methods();

}  // namespace tessary::indexing
