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

// Adds one array's real part as the NPY member `name`, written straight
// from the array's memory when it is stored in row-major order.
void write_npz_member(ZipWriter& zip, std::string name, const View& v);

// The arrays of an archive's NPY members with their names (every trailing
// ".npy" removed), in central directory order. Members not named *.npy and
// members that hold no NPY data are skipped.
std::vector<std::pair<std::string, Float64Array>> read_npz_members(std::string_view path);

}  // namespace tessary::io
