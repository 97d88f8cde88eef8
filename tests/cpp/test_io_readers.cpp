// Mutation tests of the file readers: valid NPY files, NPZ archives and text
// files are damaged at random (bit flips, boundary values in size fields,
// truncation, inserted and repeated bytes) and read back. Every input must
// end in a result or a clean ValueError/MemoryError; under the sanitizer
// build any out-of-bounds access or undefined behaviour halts the run.
//
// IO_FUZZ_ROUNDS sets the mutations per seed (default 10000); IO_FUZZ_SEED
// the generator seed. Built and run by `meson test` (tests/cpp/meson.build).

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "core/errors.hpp"
#include "io/file.hpp"
#include "io/npy.hpp"
#include "io/npz.hpp"
#include "io/text.hpp"
#include "io/zip.hpp"

using namespace tessary;
using Bytes = std::string;

namespace {

// Reader misbehaviour recorded by fail(); main exits 1 when this is nonzero.
int failures = 0;
// Total elements in arrays that were read successfully, printed at the end of the run.
std::size_t values_read = 0;

void fail(const char* label, const std::string& what) {
    std::printf("FAIL %s: %s\n", label, what.c_str());
    ++failures;
}

// Set by main from mkdtemp before any temp_path call, so every temporary file lives in that one
// directory.
std::string g_dir;

std::string temp_path(const char* name) { return g_dir + "/" + name; }

// An open failure exits with status 2, keeping setup errors apart from test failures (status 1).
// Empty data leaves an empty file.
void write_file(const std::string& path, const Bytes& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror("fopen");
        std::exit(2);
    }
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

// Reads the whole file in 4096-byte chunks until fread returns 0.
Bytes read_file(const std::string& path) {
    Bytes out;
    FILE* f = std::fopen(path.c_str(), "rb");
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

// Runs a reader; only ValueError and MemoryError may leave it.
void expect_clean(const char* label, const Bytes& input, const std::function<void()>& read) {
    try {
        read();
    } catch (const Error& e) {
        if (e.kind() != ErrorKind::Value && e.kind() != ErrorKind::Memory)
            fail(label, "unexpected error kind: " + e.message());
    } catch (const std::exception& e) {
        fail(label, std::string("foreign exception: ") + e.what() + " on input of " + std::to_string(input.size()) +
                        " bytes");
    }
}

// Elements are i * 0.5 - 3 (-3, -2.5, -2, ...). Every value differs, so a misplaced element
// changes the bytes.
Float64Array counting(Shape shape) {
    Float64Array a = Float64Array::uninit(shape);
    for (std::size_t i = 0; i < a.buffer.size(); ++i) a.ptr[i] = static_cast<double>(i) * 0.5 - 3.0;
    return a;
}

Bytes deflate_raw(const Bytes& in) {
    z_stream z{};
    // Negative window bits (-15) make zlib write raw deflate data with no zlib header or trailer,
    // the form a ZIP member with method 8 holds.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The output is sized by deflateBound, so one Z_FINISH call can finish the stream. The output
    // is then cut to total_out.
    Bytes out(deflateBound(&z, in.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Appends v in little-endian order: 0x1234 gives 0x34 then 0x12.
void put16(Bytes& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
// Little-endian: the low 16 bits come first.
void put32(Bytes& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// A one-member archive with a deflated NPY member, built by hand.
Bytes deflated_archive(const Bytes& npy) {
    const Bytes packed = deflate_raw(npy);
    const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(npy.data()), npy.size()));
    const Bytes name = "d.npy";
    Bytes out;
    // Local file header signature, then version, flags and method 8 (deflate).
    put32(out, 0x04034B50);
    put16(out, 20);
    put16(out, 0);
    put16(out, 8);
    put16(out, 0);
    put16(out, 0x21);
    // The CRC and uncompressed size are of the NPY bytes; the compressed size is of the deflated
    // data.
    put32(out, crc);
    put32(out, static_cast<std::uint32_t>(packed.size()));
    put32(out, static_cast<std::uint32_t>(npy.size()));
    put16(out, static_cast<unsigned>(name.size()));
    put16(out, 0);
    out += name + packed;
    // Offset of the central directory, stored in the end record below.
    const auto cd_at = static_cast<std::uint32_t>(out.size());
    Bytes cd;
    // Central directory entry repeating the local header's method, CRC and sizes for the one
    // member.
    put32(cd, 0x02014B50);
    put16(cd, 0x031E);
    put16(cd, 20);
    put16(cd, 0);
    put16(cd, 8);
    put16(cd, 0);
    put16(cd, 0x21);
    put32(cd, crc);
    put32(cd, static_cast<std::uint32_t>(packed.size()));
    put32(cd, static_cast<std::uint32_t>(npy.size()));
    put16(cd, static_cast<unsigned>(name.size()));
    // Four zero fields after the name length. The entry then ends with a 32-bit attribute word and
    // local header offset 0, since the local header starts the archive.
    for (int i = 0; i < 4; ++i) put16(cd, 0);
    put32(cd, 0x81A40000);
    put32(cd, 0);
    cd += name;
    out += cd;
    // End of central directory record: disk numbers 0, one entry on this disk and one in total,
    // then the directory's size and offset, and no comment.
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, 1);
    put16(out, 1);
    put32(out, static_cast<std::uint32_t>(cd.size()));
    put32(out, cd_at);
    put16(out, 0);
    return out;
}

// Builds an archive with the library's own ZipWriter. The inner scope ends the writer and file
// before the bytes are read back.
Bytes our_archive(const std::vector<std::pair<std::string, Bytes>>& members) {
    const std::string path = temp_path("seed.npz");
    {
        io::File f = io::File::create(path);
        io::ZipWriter zip(f);
        for (const auto& [name, data] : members) {
            zip.start_member(name);
            zip.write_member_data({reinterpret_cast<const unsigned char*>(data.data()), data.size()});
        }
        zip.finish();
        f.close();
    }
    return read_file(path);
}

// Applies 1 to 4 randomly chosen damage steps to a copy of s.
Bytes mutate(std::mt19937_64& rng, Bytes s) {
    // pick(n) gives 0..n-1 and 0 for an empty range, so pick(s.size() + 1) is always a valid
    // insert position.
    auto pick = [&](std::size_t n) { return n ? static_cast<std::size_t>(rng() % n) : 0; };
    const int steps = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < steps; ++k) {
        switch (rng() % 8) {
            case 0:
                // Flips a single bit.
                if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1u << (rng() % 8));
                break;
            case 1: {
                static const unsigned char kValues[] = {0x00, 0xFF, 0x7F, 0x80, 0x01, 0xFE, '(', ')', ',', '\n', '9'};
                if (!s.empty()) s[pick(s.size())] = static_cast<char>(kValues[pick(sizeof kValues)]);
                break;
            }
            case 2:  // a size field set to a boundary value
                if (s.size() >= 4) {
                    static const std::uint32_t kFields[] = {0, 1, 0xFFFF, 0x10000, 0x7FFFFFFF, 0xFFFFFFFF, 0x80000000};
                    const std::uint32_t v = kFields[pick(sizeof kFields / sizeof kFields[0])];
                    // at is at most size - 4, so even the 4-byte copy stays inside s.
                    std::size_t at = pick(s.size() - 3);
                    // Writes 2 or 4 bytes of the value in host byte order.
                    std::memcpy(&s[at], &v, rng() % 2 ? 2 : 4);
                }
                break;
            case 3:
                // Truncates to any length from 0 to the full size.
                s.resize(pick(s.size() + 1));
                break;
            case 4: {
                const std::size_t n = 1 + pick(16);
                Bytes junk;
                for (std::size_t i = 0; i < n; ++i) junk += static_cast<char>(rng());
                s.insert(pick(s.size() + 1), junk);
                break;
            }
            case 5:
                if (!s.empty()) {
                    // n is between 1 and min(64, size - at), so the copied slice lies inside s.
                    const std::size_t at = pick(s.size()), n = 1 + pick(std::min<std::size_t>(64, s.size() - at));
                    s.insert(pick(s.size() + 1), s.substr(at, n));
                }
                break;
            case 6:
                if (!s.empty()) {
                    const std::size_t at = pick(s.size());
                    // std::string::erase stops at the end, so removing 1 to 8 bytes near the end
                    // is allowed.
                    s.erase(at, 1 + pick(8));
                }
                break;
            default: {
                static const char* kTexts[] = {"shape", "(", ")", "4294967296, 4294967296", "\xc2\xa0", "1e400",
                                               "\xef\xbb\xbf", "PK\x05\x06", "PK\x06\x07", "\r\n", "nan", "-"};
                s.insert(pick(s.size() + 1), kTexts[pick(sizeof kTexts / sizeof kTexts[0])]);
                break;
            }
        }
    }
    return s;
}

// Large claims are checked before reading; counts that fit are kept small
// here so the run stays fast (their allocation is exercised elsewhere).
bool modest_npy(const Bytes& s) {
    // Too short to hold the header-length field. Left to the reader, which must reject it.
    if (s.size() < 10) return true;
    // 16-bit little-endian header length from bytes 8 and 9: 0x76, 0x00 gives 118.
    const std::size_t len = static_cast<unsigned char>(s[8]) | (std::size_t(static_cast<unsigned char>(s[9])) << 8);
    // The header text is clipped to the bytes that remain. Any exception from parsing reaches
    // expect_clean, because this runs inside the reader lambdas.
    const Shape shape = io::parse_npy_shape(std::string_view(s).substr(10, std::min(len, s.size() - 10)));
    std::size_t n;
    // A shape whose element count overflows still runs, since the reader must refuse it. Otherwise
    // the count must be at most 2^20 = 1048576.
    return !try_checked_size(shape, n) || n <= (1u << 20);
}

void fuzz_npy(std::mt19937_64& rng, int rounds) {
    std::vector<Bytes> seeds;
    // The seeds include a 0-d array and a zero-size 4 x 0 array.
    for (const Shape& shape : {Shape{3}, Shape{2, 3}, Shape{}, Shape{4, 0}, Shape{2, 2, 2}}) {
        Float64Array a = counting(shape);
        seeds.push_back(io::npy_bytes(a));
    }
    const std::string path = temp_path("f.npy");
    for (const Bytes& seed : seeds) {
        // The unmutated seed reads back as written.
        write_file(path, seed);
        Float64Array back = io::load_npy(path);
        if (io::npy_bytes(back) != seed) fail("npy", "seed does not round-trip");
        for (int r = 0; r < rounds; ++r) {
            const Bytes input = mutate(rng, seed);
            // Pieces of any size, down to single bytes, give the array of
            // the whole.
            expect_clean("npy pieces", input, [&] {
                if (!modest_npy(input)) return;
                const auto* p = reinterpret_cast<const unsigned char*>(input.data());
                io::NpyAssembler whole, split;
                whole.feed({p, input.size()});
                // The split assembler gets pieces of 1 to 16 bytes; the last piece may be shorter.
                const std::size_t step = 1 + rng() % 16;
                for (std::size_t at = 0; at < input.size(); at += step)
                    split.feed({p + at, std::min(step, input.size() - at)});
                std::optional<Float64Array> a, b;
                bool a_failed = false, b_failed = false;
                // Errors are caught here rather than passed to expect_clean, so whole and split
                // outcomes can be compared.
                try {
                    a = whole.finish();
                } catch (const Error&) {
                    a_failed = true;
                }
                try {
                    b = split.finish();
                } catch (const Error&) {
                    b_failed = true;
                }
                // Both must fail or both succeed, with equal dims and equal raw bytes. memcmp
                // compares the doubles bit for bit.
                if (a_failed != b_failed || a.has_value() != b.has_value() ||
                    (a && (a->dim != b->dim || std::memcmp(a->ptr, b->ptr, a->buffer.size() * sizeof(double)) != 0)))
                    fail("npy pieces", "split feeding differs from whole");
            });
            expect_clean("npy bytes", input, [&] {
                if (!modest_npy(input)) return;
                auto a = io::npy_from_bytes({reinterpret_cast<const unsigned char*>(input.data()), input.size()});
                if (a) values_read += a->buffer.size();
            });
            // The file is written outside expect_clean, so a write failure exits instead of being
            // taken for a reader error.
            write_file(path, input);
            expect_clean("npy file", input, [&] {
                if (!modest_npy(input)) return;
                values_read += io::load_npy(path).buffer.size();
            });
        }
    }
}

void fuzz_npz(std::mt19937_64& rng, int rounds) {
    Float64Array a = counting(Shape{4, 3});
    Float64Array b = counting(Shape{});
    const Bytes npy_a = io::npy_bytes(a), npy_b = io::npy_bytes(b);
    // Seeds are a writer-built archive with two arrays and a text member, an empty archive, and
    // the hand-built deflated one.
    std::vector<Bytes> seeds = {
        our_archive({{"a.npy", npy_a}, {"b.npy", npy_b}, {"notes.txt", "hello"}}),
        our_archive({}),
        deflated_archive(npy_a),
    };
    const std::string path = temp_path("f.npz");
    for (const Bytes& seed : seeds) {
        write_file(path, seed);
        for (const auto& [name, arr] : io::read_npz_members(path))
            if (arr.buffer.size() != 12 && arr.buffer.size() != 1) fail("npz", "seed member " + name + " misread");
        for (int r = 0; r < rounds; ++r) {
            const Bytes input = mutate(rng, seed);
            write_file(path, input);
            expect_clean("npz", input, [&] {
                for (const auto& m : io::read_npz_members(path)) values_read += m.second.buffer.size();
            });
        }
    }
}

void fuzz_text(std::mt19937_64& rng, int rounds) {
    // Seeds cover CRLF lines, a comment line, special float spellings, a byte-order mark with a
    // non-breaking space, a missing final newline and an empty file.
    const std::vector<Bytes> seeds = {
        "1 2 3\n4 5 6\n", "1,2\r\n3,4\r\n", "# head\n1.5e3 -inf NaN\n+.5 5. INFINITY\n",
        "\xef\xbb\xbf" "1\xc2\xa0" "2\n", "1\n2\n3", "",
    };
    const std::string path = temp_path("f.txt");
    // Each round picks no delimiter, a comma, an empty string or a two-character delimiter.
    const std::optional<std::string_view> delimiters[] = {std::nullopt, ",", "", "::"};
    for (const Bytes& seed : seeds) {
        for (int r = 0; r < rounds; ++r) {
            const Bytes input = mutate(rng, seed);
            write_file(path, input);
            const auto delim = delimiters[rng() % 4];
            // Skips 0 to 2 leading lines.
            const std::uint64_t skip = rng() % 3;
            expect_clean("text", input, [&] { values_read += io::load_text(path, delim, skip).buffer.size(); });
        }
    }
}

}  // namespace

int main() {
    // Memory-backed when the system has it: every round writes a file.
    char dir[] = "/dev/shm/tessary-io-XXXXXX";
    char fallback[] = "/tmp/tessary-io-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, which is why these are writable arrays.
    const char* made = mkdtemp(dir);
    if (!made) made = mkdtemp(fallback);
    if (!made) {
        std::perror("mkdtemp");
        // Setup failure exits with status 2, as write_file does.
        return 2;
    }
    g_dir = made;
    const char* rounds_env = std::getenv("IO_FUZZ_ROUNDS");
    const char* seed_env = std::getenv("IO_FUZZ_SEED");
    // atoi turns a non-numeric value into 0 rounds, which leaves only the seed checks.
    const int rounds = rounds_env ? std::atoi(rounds_env) : 10000;
    std::mt19937_64 rng(seed_env ? std::strtoull(seed_env, nullptr, 10) : 20261212);
    fuzz_npy(rng, rounds);
    fuzz_npz(rng, rounds);
    fuzz_text(rng, rounds);
    // Removes the temporary files and directory. A failed unlink is ignored.
    for (const char* name : {"f.npy", "f.npz", "f.txt", "seed.npz"}) ::unlink(temp_path(name).c_str());
    ::rmdir(made);
    std::printf("%d failures, %zu values read\n", failures, values_read);
    // Exits 1 if any check failed, 0 otherwise.
    return failures == 0 ? 0 : 1;
}
