#include "io/npz.hpp"

#include <zlib.h>

#include <algorithm>
#include <map>

#include "core/errors.hpp"
#include "core/row_major.hpp"
#include "io/npy.hpp"

namespace tessary::io {
namespace {

constexpr std::string_view kSuffix = ".npy";

bool ends_with_suffix(std::string_view s) { return s.size() >= kSuffix.size() && s.ends_with(kSuffix); }

}  // namespace

std::string npz_member_name(std::string_view name) {
    std::string out(name);
    if (!ends_with_suffix(name)) out += kSuffix;
    return out;
}

void write_npz_member(ZipWriter& zip, std::string name, const View& v) {
    const std::string prefix = npy_prefix(v.dim);
    const std::size_t n = v.size();
    const RowMajorElements elements(v);
    const double* data = elements.data();
    zip.start_member(std::move(name));
    zip.write_member_data({reinterpret_cast<const unsigned char*>(prefix.data()), prefix.size()},
                          {reinterpret_cast<const unsigned char*>(data), n * sizeof(double)});
}

std::vector<std::pair<std::string, Float64Array>> read_npz_members(std::string_view path) {
    File f = File::open_read(path);
    ZipReader zip(f);
    std::vector<std::pair<std::string, Float64Array>> out;
    // Byte ranges (local header to end of data) of the members read so
    // far. Members of a sound archive never share bytes; a directory that
    // points many entries at one small compressed stream would have it
    // inflated again for every entry, so reading time would no longer be
    // bounded by the file's size.
    std::map<std::uint64_t, std::uint64_t> spans;
    for (const ZipEntry& e : zip.entries()) {
        if (e.encrypted()) unsupported_zip("Password required to decrypt file");
        const std::uint64_t start = zip.data_offset(e);
        if (e.method != kMethodStored && e.method != kMethodDeflate)
            throw_value_error("compression method not supported: " + std::to_string(e.method));
        if (!ends_with_suffix(e.name)) continue;
        const std::uint64_t begin = e.local_offset, end = start + std::min(e.compressed, zip.size() - start);
        const auto next = spans.lower_bound(begin);
        if ((next != spans.end() && next->first < end) || (next != spans.begin() && std::prev(next)->second > begin))
            throw_prefixed("invalid Zip archive: ", "overlapping members");
        spans.emplace(begin, end);
        // The member is checked as a whole before its array is used; the
        // array is filled while the data streams by, so the member's bytes
        // are never all held at once.
        NpyAssembler npy;
        std::uint32_t crc = 0;
        zip.read_data(e, start, [&](std::span<const unsigned char> piece) {
            crc = static_cast<std::uint32_t>(crc32_z(crc, piece.data(), piece.size()));
            npy.feed(piece);
        });
        if (crc != e.crc) throw_value_error("Invalid checksum");
        std::optional<Float64Array> a = npy.finish();
        if (!a) continue;
        std::string_view name = e.name;
        while (ends_with_suffix(name)) name.remove_suffix(kSuffix.size());
        out.emplace_back(std::string(name), std::move(*a));
    }
    f.close_quietly();
    return out;
}

}  // namespace tessary::io
