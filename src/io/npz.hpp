// NPZ archives: ZIP archives whose members are NPY files.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/array.hpp"
#include "io/file.hpp"
#include "io/zip.hpp"

namespace tessary::io {

// The member name of an array name: ".npy" appended unless it already ends
// so (byte for byte).
std::string npz_member_name(std::string_view name);

// The arrays of an archive's NPY members with their names (every trailing
// ".npy" removed), in central directory order. Members not named *.npy and
// members that hold no NPY data are skipped.
std::vector<std::pair<std::string, Float64Array>> read_npz_members(std::string_view path);

}  // namespace tessary::io
