// The ZIP writer where Python cannot reach it cheaply: a member of 2^32
// bytes is refused and left out of a still valid archive, and an archive
// placed beyond 4 GiB in a sparse file gets its ZIP64 fields and end
// records, which our reader and Python's zipfile then read.
//
// Built and run by `meson test` (tests/cpp/meson.build).

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/array.hpp"
#include "core/errors.hpp"
#include "io/file.hpp"
#include "io/npy.hpp"
#include "io/npz.hpp"
#include "io/zip.hpp"

using namespace tessary;

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
    if (!ok) {
        std::printf("FAIL %s\n", what.c_str());
        ++failures;
    }
}

std::span<const unsigned char> bytes_of(const std::string& s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

std::string g_dir;

void refuses_a_member_of_4_gib() {
    const std::string path = g_dir + "/big.npz";
    const std::string small = io::npy_bytes(Float64Array::filled(Shape{2}, 1.5));
    // Address space only: the writer must refuse before it reads a byte.
    const std::size_t huge = std::size_t(1) << 32;
    void* reserved = ::mmap(nullptr, huge, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED) {
        std::printf("skip: no address space for the 4 GiB member\n");
        return;
    }
    io::File f = io::File::create(path);
    io::ZipWriter zip(f);
    zip.start_member("a.npy");
    zip.write_member_data(bytes_of(small));
    zip.start_member("b.npy");
    std::string message;
    try {
        zip.write_member_data({}, {static_cast<const unsigned char*>(reserved), huge});
    } catch (const Error& e) {
        message = e.message();
    }
    check(message == "Large file option has not been set", "4 GiB member refused: got '" + message + "'");
    // Its name is free again, and the archive finishes with "a.npy" alone.
    zip.start_member("b.npy");
    zip.write_member_data(bytes_of(small));
    zip.finish();
    f.close();
    ::munmap(reserved, huge);
    const auto members = io::read_npz_members(path);
    check(members.size() == 2 && members[0].first == "a" && members[1].first == "b", "archive after the refusal");
    ::unlink(path.c_str());
}

void zip64_fields_beyond_4_gib() {
    const std::string path = g_dir + "/far.npz";
    const std::uint64_t start = (std::uint64_t(1) << 32) + 1000;
    const Float64Array values = Float64Array::filled(Shape{3}, 2.5);
    {
        io::File f = io::File::create(path);
        io::ZipWriter zip(f, start);
        io::write_npz_member(zip, "x.npy", values);
        io::write_npz_member(zip, "y.npy", values);
        zip.finish();
        f.close();
    }
    io::File f = io::File::open_read(path);
    const std::uint64_t size = f.size();
    std::string tail(22 + 20 + 56, '\0');
    f.pread_exact(tail.data(), tail.size(), size - tail.size());
    auto u16 = [&](std::size_t at) { return unsigned(static_cast<unsigned char>(tail[at])) | unsigned(static_cast<unsigned char>(tail[at + 1])) << 8; };
    auto u32 = [&](std::size_t at) { return std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16; };
    auto u64 = [&](std::size_t at) { return std::uint64_t(u32(at)) | std::uint64_t(u32(at + 4)) << 32; };
    // ZIP64 end record, locator, then the end record with capped fields.
    check(u32(0) == 0x06064B50 && u64(4) == 44 && u64(32) == 2 && u64(48) >= start, "ZIP64 end record");
    check(u32(56) == 0x07064B50 && u64(64) == size - tail.size() && u32(72) == 1, "ZIP64 locator");
    check(u32(76) == 0x06054B50 && u16(84) == 2 && u32(88) == 0xFFFFFFFF && u32(92) == 0xFFFFFFFF, "end record");
    // The central headers carry the local header offsets in ZIP64 fields.
    const std::uint64_t cd_at = u64(48), cd_size = u64(40);
    std::string cd(static_cast<std::size_t>(cd_size), '\0');
    f.pread_exact(cd.data(), cd.size(), cd_at);
    const auto* h = reinterpret_cast<const unsigned char*>(cd.data());
    auto get32 = [&](std::size_t at) { return std::uint32_t(h[at]) | std::uint32_t(h[at + 1]) << 8 | std::uint32_t(h[at + 2]) << 16 | std::uint32_t(h[at + 3]) << 24; };
    check(get32(42) == 0xFFFFFFFF && h[30] == 12 && h[46 + 5] == 1 && h[46 + 7] == 8, "ZIP64 extra of the first header");
    std::uint64_t offset = 0;
    for (int k = 7; k >= 0; --k) offset = offset << 8 | h[46 + 5 + 4 + k];
    check(offset == start, "first local header offset");
    f.close();
    const auto members = io::read_npz_members(path);
    check(members.size() == 2 && members[1].first == "y" && members[1].second.buffer.size() == 3 &&
              members[1].second.ptr[2] == 2.5,
          "members read back");
    // Python's own reader agrees, when there is one to ask.
    const std::string cmd = "python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                            "assert z.testzip() is None and z.namelist() == ['x.npy', 'y.npy']\" " + path +
                            " 2>/dev/null";
    if (std::system("python3 -c pass 2>/dev/null") == 0) check(std::system(cmd.c_str()) == 0, "zipfile reads it");
    ::unlink(path.c_str());
}

}  // namespace

int main() {
    char dir[] = "/tmp/tessary-zip-XXXXXX";
    if (!mkdtemp(dir)) {
        std::perror("mkdtemp");
        return 2;
    }
    g_dir = dir;
    refuses_a_member_of_4_gib();
    zip64_fields_beyond_4_gib();
    ::rmdir(dir);
    std::printf("%d failures\n", failures);
    return failures == 0 ? 0 : 1;
}
