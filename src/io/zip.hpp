// ZIP archives of our own: a writer of stored members (ZIP64 records when
// offsets or the member count need them) and a reader of stored and
// DEFLATE members that checks every size and offset against the file
// before it allocates or reads.
//
// Archive errors are ValueErrors in four forms: "invalid Zip archive: ",
// "unsupported Zip archive: ", "compression method not supported: " and
// "i/o error: ", each followed by its reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "io/file.hpp"

namespace tessary::io {

[[noreturn, gnu::cold, gnu::noinline]] void unsupported_zip(std::string_view why);

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflate = 8;

struct ZipEntry {
    std::string name;  // UTF-8 (decoded from code page 437 without the UTF-8 flag)
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::uint64_t uncompressed = 0;
    std::uint64_t local_offset = 0;

    bool encrypted() const noexcept { return flags & 1; }
};

class ZipReader {
public:
    // Finds the end record and reads the central directory.
    explicit ZipReader(File& file);

    const std::vector<ZipEntry>& entries() const noexcept { return entries_; }
    // The archive file's size in bytes.
    std::uint64_t size() const noexcept { return size_; }

    // Reads the entry's local header; returns where its data starts.
    std::uint64_t data_offset(const ZipEntry& e);
    // Hands the entry's data to `sink` in pieces, in order, inflated when
    // compressed and never longer than its declared size: a stream that
    // would inflate further is cut there. The CRC-32 is not checked here.
    using Sink = std::function<void(std::span<const unsigned char>)>;
    void read_data(const ZipEntry& e, std::uint64_t data_start, const Sink& sink);

private:
    File& file_;
    std::uint64_t size_ = 0;
    std::vector<ZipEntry> entries_;
};

class ZipWriter {
public:
    // The archive starts at byte `start` of the file (0 for a file of its
    // own); offsets in the archive count from the start of the file.
    explicit ZipWriter(File& file, std::uint64_t start = 0) noexcept : file_(file), pos_(start) {}

    // Refuses a name already in the archive, then writes the local header.
    void start_member(std::string name);
    // The member's whole data, given in two parts written back to back; a
    // member of 2^32 bytes or more is refused and left out of the directory.
    void write_member_data(std::span<const unsigned char> head, std::span<const unsigned char> body = {});
    // Completes the last local header and writes the central directory and
    // the end records.
    void finish();
    // finish() for an archive abandoned after an error: any failure is
    // swallowed, the first error being the one reported.
    void finish_quietly() noexcept;

private:
    struct Member {
        std::string name;
        std::uint16_t flags;
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
        std::uint64_t offset;
    };

    void complete_pending();
    void write_header_bytes(const std::string& bytes);

    File& file_;
    std::uint64_t pos_ = 0;
    std::vector<Member> members_;
    std::unordered_set<std::string> names_;
    bool pending_ = false;  // the last member's local header still holds zeros
    bool finished_ = false;
};

}  // namespace tessary::io
