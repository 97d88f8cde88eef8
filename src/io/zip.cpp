/*
 * Reads and writes ZIP archives. ZipReader finds the end record near the end of the file, follows
 * a ZIP64 locator if one precedes it, loads the whole central directory and parses each header
 * into a ZipEntry; data_offset then reads a member's local header, and read_data streams its
 * stored or raw-deflate bytes in bounded pieces to a sink. ZipWriter writes stored members only:
 * start_member writes a local header with zero CRC and sizes, write_member_data adds the bytes,
 * and the next start_member or finish patches those fields in place. finish then writes the
 * central directory and end records, adding ZIP64 records when counts, offsets or sizes outgrow
 * their 16- or 32-bit fields, and pos_ marks where the next write goes.
 */
#include "io/zip.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "core/errors.hpp"
#include "io/utf8.hpp"

namespace tessary::io {
namespace {

// Record signatures; each record's first four bytes, read little-endian by get32, are compared
// with them.
constexpr std::uint32_t kLocalSig = 0x04034B50;
constexpr std::uint32_t kCentralSig = 0x02014B50;
constexpr std::uint32_t kEndSig = 0x06054B50;
constexpr std::uint32_t kEnd64Sig = 0x06064B50;
constexpr std::uint32_t kLocator64Sig = 0x07064B50;
// Fixed byte lengths of each record before its variable parts.
constexpr std::size_t kLocalLen = 30, kCentralLen = 46, kEndLen = 22, kEnd64Len = 56, kLocator64Len = 20;
// A 32-bit field holding this value has its real value in a ZIP64 record or extra field.
constexpr std::uint32_t kSat32 = 0xFFFFFFFF;
// General-purpose flag bit for UTF-8 names; names without it are read as code page 437.
constexpr std::uint16_t kUtf8Flag = 0x0800;

[[noreturn, gnu::cold]] void invalid(std::string_view why) { throw_prefixed("invalid Zip archive: ", why); }
[[noreturn, gnu::cold]] void corrupt_deflate() { throw_value_error("corrupt deflate stream"); }

// Little-endian: bytes 50 4B give 0x4B50, and the wider readers chain the narrower ones.
std::uint16_t get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t get32(const unsigned char* p) { return get16(p) | (std::uint32_t(get16(p + 2)) << 16); }
std::uint64_t get64(const unsigned char* p) { return get32(p) | (std::uint64_t(get32(p + 4)) << 32); }

// Low byte first, the mirror of get16, so a value written by put reads back unchanged.
void put16(std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, static_cast<std::uint16_t>(v));
    put16(s, static_cast<std::uint16_t>(v >> 16));
}
void put64(std::string& s, std::uint64_t v) {
    put32(s, static_cast<std::uint32_t>(v));
    put32(s, static_cast<std::uint32_t>(v >> 32));
}

// Reads at a position inside the archive; any failure of the system call
// is an I/O error of the archive.
void pread_archive(File& f, void* buf, std::size_t n, std::uint64_t offset) {
    with_prefix("i/o error: ", [&] { f.pread_exact(buf, n, offset); });
}

// Code page 437, the bytes 0x80 to 0xFF: the default encoding of names.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Bytes below 0x80 map to themselves either way; UTF-8 names are decoded lossily, so an ill-formed
// name gives U+FFFD instead of an error, and the result is always UTF-8.
std::string decode_name(std::string_view raw, bool utf8) {
    std::string out;
    out.reserve(raw.size());
    if (utf8) {
        for (char32_t c : decode_lossy(raw)) append_utf8(out, c);
    } else {
        for (char ch : raw) {
            const auto b = static_cast<unsigned char>(ch);
            append_utf8(out, b < 0x80 ? char32_t(b) : char32_t(kCp437High[b - 0x80]));
        }
    }
    return out;
}

// The position of the end record: the last signature whose 22 bytes fit,
// searched in the final 64 KiB + 22 bytes (the longest comment).
std::uint64_t find_end_record(File& f, std::uint64_t size, std::vector<unsigned char>& tail) {
    if (size < kEndLen) invalid("Could not find EOCD");
    // A comment field holds at most 0xFFFF bytes, so the record starts no further back than this;
    // a 100-byte file is read whole, from base 0.
    const std::uint64_t span = std::min<std::uint64_t>(size, kEndLen + 0xFFFF);
    tail.resize(static_cast<std::size_t>(span));
    const std::uint64_t base = size - span;
    pread_archive(f, tail.data(), tail.size(), base);
    // Scans backward from the last start where 22 bytes fit (index 78 for a 100-byte tail), so the
    // match nearest the end wins.
    for (std::size_t i = tail.size() - kEndLen + 1; i-- > 0;)
        if (get32(&tail[i]) == kEndSig) return base + i;
    invalid("Could not find EOCD");
}

// The ZIP64 extra field fills the 32-bit fields that hold 0xFFFFFFFF, in
// the published order.
void apply_zip64_extra(ZipEntry& e, const unsigned char* extra, std::size_t len, std::uint32_t usize32,
                       std::uint32_t csize32, std::uint32_t offset32) {
    std::size_t i = 0;
    // Stops when fewer than four bytes remain; i never passes len because of the size check, so
    // the subtraction cannot wrap.
    while (len - i >= 4) {
        const std::uint16_t tag = get16(extra + i);
        const std::size_t size = get16(extra + i + 2);
        i += 4;
        if (size > len - i) invalid("extra field runs past its header");
        if (tag == 0x0001) {
            const unsigned char* p = extra + i;
            std::size_t left = size;
            auto take = [&](std::uint64_t& field) {
                if (left < 8) invalid("ZIP64 extra field too short");
                field = get64(p);
                p += 8;
                left -= 8;
            };
            // Only fields whose 32-bit value is saturated take an 8-byte slot, in this order, so
            // with only the offset saturated the first 8 bytes are read as the offset.
            if (usize32 == kSat32) take(e.uncompressed);
            if (csize32 == kSat32) take(e.compressed);
            if (offset32 == kSat32) take(e.local_offset);
        }
        i += size;
    }
}

}  // namespace

void unsupported_zip(std::string_view why) { throw_prefixed("unsupported Zip archive: ", why); }

// ---- reader -----------------------------------------------------------------

namespace {

// Where the central directory lies and how many headers it holds, from the
// end record or, when a locator precedes it, the ZIP64 end record.
struct Directory {
    std::uint64_t count = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
};

Directory read_end_records(File& f, std::uint64_t file_size) {
    std::vector<unsigned char> tail;
    const std::uint64_t end_at = find_end_record(f, file_size, tail);
    // end_at minus the tail's file position gives the record's index in tail.
    const unsigned char* end = &tail[static_cast<std::size_t>(end_at - (file_size - tail.size()))];
    // The disk number, the disk holding the directory, and the entry count on this disk.
    std::uint64_t disk = get16(end + 4), cd_disk = get16(end + 6), on_disk = get16(end + 8);
    Directory d{get16(end + 10), get32(end + 12), get32(end + 16)};
    std::uint64_t limit = end_at;  // the directory ends before the records that follow it
    if (end_at >= kLocator64Len) {
        unsigned char loc[kLocator64Len];
        pread_archive(f, loc, sizeof loc, end_at - kLocator64Len);
        if (get32(loc) == kLocator64Sig) {
            const std::uint64_t rec_at = get64(loc + 8);
            // The ZIP64 record must fit whole before the locator: rec_at + 56 <= end_at - 20,
            // written so nothing can wrap.
            if (rec_at > end_at - kLocator64Len || end_at - kLocator64Len - rec_at < kEnd64Len)
                invalid("Invalid ZIP64 end of central directory locator");
            unsigned char rec[kEnd64Len];
            pread_archive(f, rec, sizeof rec, rec_at);
            if (get32(rec) != kEnd64Sig) invalid("Invalid ZIP64 end of central directory record");
            disk = get32(rec + 16);
            cd_disk = get32(rec + 20);
            on_disk = get64(rec + 24);
            d = {get64(rec + 32), get64(rec + 40), get64(rec + 48)};
            // The directory must then end before the ZIP64 record rather than before the end
            // record.
            limit = rec_at;
        }
    }
    // Only a single-disk archive passes: both disk numbers 0 and every entry on this disk.
    if (disk != 0 || cd_disk != 0 || on_disk != d.count)
        unsupported_zip("Support for multi-disk files is not implemented");
    // Written as a subtraction so that offset + size cannot overflow.
    if (d.offset > limit || d.size > limit - d.offset) invalid("Invalid central directory size or offset");
    // Every header takes at least 46 bytes, which bounds the count by the
    // bytes actually present.
    if (d.count > d.size / kCentralLen) invalid("Invalid central directory entry count");
    return d;
}

// One central directory header at `at`; advances `at` past it.
ZipEntry parse_central_header(const std::vector<unsigned char>& cd, std::size_t& at) {
    // Each call keeps at <= cd.size(), so the remaining-byte subtraction never wraps.
    if (cd.size() - at < kCentralLen) invalid("Invalid Central Directory header");
    const unsigned char* h = cd.data() + at;
    if (get32(h) != kCentralSig) invalid("Invalid Central Directory header");
    const std::size_t name_len = get16(h + 28), extra_len = get16(h + 30), comment_len = get16(h + 32);
    const std::size_t var_len = name_len + extra_len + comment_len;
    if (cd.size() - at - kCentralLen < var_len) invalid("Invalid Central Directory header");
    ZipEntry e;
    e.flags = get16(h + 8);
    e.method = get16(h + 10);
    e.crc = get32(h + 16);
    // The raw 32-bit values are kept so apply_zip64_extra can tell which ones were saturated.
    const std::uint32_t csize32 = get32(h + 20), usize32 = get32(h + 24), offset32 = get32(h + 42);
    e.compressed = csize32;
    e.uncompressed = usize32;
    e.local_offset = offset32;
    const auto* name = reinterpret_cast<const char*>(h + kCentralLen);
    e.name = decode_name(std::string_view(name, name_len), e.flags & kUtf8Flag);
    apply_zip64_extra(e, h + kCentralLen + name_len, extra_len, usize32, csize32, offset32);
    at += kCentralLen + var_len;
    return e;
}

}  // namespace

ZipReader::ZipReader(File& file) : file_(file) {
    // The size is read once; every later bounds check compares against size_.
    size_ = with_prefix("i/o error: ", [&] { return file_.size(); });
    const Directory d = read_end_records(file_, size_);
    // The directory lies inside the file (checked above), so its size is
    // bounded by the file's.
    std::vector<unsigned char> cd(static_cast<std::size_t>(d.size));
    pread_archive(file_, cd.data(), cd.size(), d.offset);
    entries_.reserve(static_cast<std::size_t>(d.count));
    std::size_t at = 0;
    // Headers are parsed back to back; a directory that runs out before count headers throws.
    for (std::uint64_t k = 0; k < d.count; ++k) entries_.push_back(parse_central_header(cd, at));
}

std::uint64_t ZipReader::data_offset(const ZipEntry& e) {
    if (e.local_offset > size_ || size_ - e.local_offset < kLocalLen) invalid("Invalid local file header");
    unsigned char h[kLocalLen];
    pread_archive(file_, h, sizeof h, e.local_offset);
    if (get32(h) != kLocalSig) invalid("Invalid local file header");
    // The local header's own name and extra lengths (offsets 26 and 28) are used, as they may
    // differ from the central header's.
    const std::uint64_t start = e.local_offset + kLocalLen + get16(h + 26) + get16(h + 28);
    if (start > size_) invalid("Invalid local file header");
    return start;
}

void ZipReader::read_data(const ZipEntry& e, std::uint64_t start, const Sink& sink) {
    // The compressed bytes must lie inside the file before anything is
    // read; pieces stay small, so memory never follows the declared sizes.
    if (e.compressed > size_ - start) throw_value_error("failed to fill whole buffer");
    constexpr std::size_t kPiece = std::size_t(1) << 20;
    if (e.method == kMethodStored) {
        // A stored member yields the smaller of the two declared sizes, e.g. compressed 10 and
        // uncompressed 8 give 8 bytes.
        std::uint64_t left = std::min(e.compressed, e.uncompressed);
        std::vector<unsigned char> piece(static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece)));
        for (std::uint64_t at = start; left > 0;) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
            file_.pread_exact(piece.data(), n, at);
            sink({piece.data(), n});
            at += n;
            left -= n;
        }
        return;
    }
    z_stream z{};
    // Negative window bits select raw deflate without a zlib header, as ZIP stores it; the End
    // guard below runs inflateEnd on every exit, including a throw.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw_memory_error();
    struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
    } end{&z};
    // Input is buffered in at most 64 KiB and output in at most 1 MiB, so neither buffer follows
    // the declared sizes.
    std::vector<unsigned char> in(static_cast<std::size_t>(std::min<std::uint64_t>(e.compressed, 1 << 16)));
    std::vector<unsigned char> out(static_cast<std::size_t>(std::min<std::uint64_t>(e.uncompressed, kPiece)));
    std::uint64_t fed = 0, produced = 0;
    for (;;) {
        if (produced == e.uncompressed) break;  // the declared size: the member ends here
        // Input is refilled only after zlib has taken all of it, and never past the declared
        // compressed size.
        if (z.avail_in == 0 && fed < e.compressed) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), e.compressed - fed));
            file_.pread_exact(in.data(), n, start + fed);
            fed += n;
            z.next_in = in.data();
            z.avail_in = static_cast<uInt>(n);
        }
        // room never exceeds what remains of the declared size, so at most that many bytes ever
        // reach the sink.
        const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), e.uncompressed - produced));
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(room);
        const int rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t got = room - z.avail_out;
        produced += got;
        if (got) sink({out.data(), got});
        if (rc == Z_STREAM_END) break;
        if (rc == Z_MEM_ERROR) throw_memory_error();
        if (rc == Z_OK) continue;
        // Z_BUF_ERROR with input still to feed is only a pause; without
        // it the stream was cut short.
        if (rc == Z_BUF_ERROR && fed < e.compressed) continue;
        corrupt_deflate();
    }
}

// ---- writer -----------------------------------------------------------------

void ZipWriter::write_header_bytes(const std::string& bytes) {
    // Header writes go at pos_ and advance it; member data advances pos_ in write_member_data
    // instead.
    with_prefix("i/o error: ", [&] { file_.pwrite_all(bytes.data(), bytes.size(), pos_); });
    pos_ += bytes.size();
}

// Patches the most recent member only: CRC and both sizes lie 14 bytes into its local header,
// after signature, version, flags, method, time and date.
void ZipWriter::complete_pending() {
    if (!pending_) return;
    pending_ = false;
    const Member& m = members_.back();
    std::string patch;
    put32(patch, m.crc);
    // write_member_data keeps a member below 2^32 bytes, so these casts keep the full size.
    put32(patch, static_cast<std::uint32_t>(m.size));
    put32(patch, static_cast<std::uint32_t>(m.size));
    with_prefix("i/o error: ", [&] { file_.pwrite_all(patch.data(), patch.size(), m.offset + 14); });
}

void ZipWriter::start_member(std::string name) {
    // The duplicate check comes before complete_pending, so a rejected name leaves the previous
    // member pending and untouched.
    if (names_.count(name)) invalid("Duplicate filename: " + name);
    complete_pending();
    // Any byte from 0x80 up sets the UTF-8 flag; an ASCII-only name reads back the same as code
    // page 437.
    const bool wide = std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (name.size() > 0xFFFF) invalid("file name too long");
    // The member's CRC and size start at 0, and its offset is where its local header begins.
    Member m{std::move(name), static_cast<std::uint16_t>(wide ? kUtf8Flag : 0), 0, 0, pos_};
    std::string h;
    h.reserve(kLocalLen + m.name.size());
    put32(h, kLocalSig);
    put16(h, 10);        // version needed to extract
    put16(h, m.flags);
    put16(h, kMethodStored);
    put16(h, 0x0000);    // 00:00:00
    put16(h, 0x0021);    // 1980-01-01
    put32(h, 0);         // CRC-32 and sizes, completed when the data is done
    put32(h, 0);
    put32(h, 0);
    put16(h, static_cast<std::uint16_t>(m.name.size()));
    // Extra field length: none.
    put16(h, 0);
    h += m.name;
    write_header_bytes(h);
    names_.insert(m.name);
    members_.push_back(std::move(m));
    // pending_ marks the local header as still waiting for its patch.
    pending_ = true;
}

void ZipWriter::write_member_data(std::span<const unsigned char> head, std::span<const unsigned char> body) {
    Member& m = members_.back();
    const std::uint64_t limit = std::uint64_t(1) << 32;
    // Written so the sum cannot overflow; the member must total less than 2^32 bytes, as the local
    // header holds only 32-bit sizes.
    if (head.size() >= limit || body.size() >= limit - head.size()) {
        // Abandoned: its local header stays behind, but the directory will
        // not list it.
        names_.erase(m.name);
        members_.pop_back();
        pending_ = false;
        throw_value_error("Large file option has not been set");
    }
    // Positional writes: after a failed write the directory goes right
    // after the last complete member, and the failed one is listed empty.
    try {
        for (std::span<const unsigned char> part : {head, body}) {
            if (part.empty()) continue;
            // pos_ stays at the start of the data until both parts are written, with m.size
            // serving as the write cursor.
            file_.pwrite_all(part.data(), part.size(), pos_ + m.size);
            m.crc = static_cast<std::uint32_t>(crc32_z(m.crc, part.data(), part.size()));
            m.size += part.size();
        }
    } catch (...) {
        m.crc = 0;
        m.size = 0;
        throw;
    }
    pos_ += m.size;
}

void ZipWriter::finish() {
    // finished_ makes a second call do nothing, so finish_quietly after a finished archive writes
    // nothing more.
    if (finished_) return;
    finished_ = true;
    complete_pending();
    const std::uint64_t cd_offset = pos_;
    std::string cd;
    for (const Member& m : members_) {
        // A member gets a ZIP64 extra field only when a size or its offset reaches 0xFFFFFFFF;
        // both sizes go first, then the offset, the order apply_zip64_extra reads.
        const bool big_size = m.size >= kSat32, big_offset = m.offset >= kSat32;
        std::string extra;
        if (big_size || big_offset) {
            std::string body;
            if (big_size) {
                put64(body, m.size);
                put64(body, m.size);
            }
            if (big_offset) put64(body, m.offset);
            put16(extra, 0x0001);
            put16(extra, static_cast<std::uint16_t>(body.size()));
            extra += body;
        }
        const auto size32 = static_cast<std::uint32_t>(big_size ? kSat32 : m.size);
        put32(cd, kCentralSig);
        put16(cd, 0x030A);  // made by Unix, version 1.0
        put16(cd, 10);
        put16(cd, m.flags);
        put16(cd, kMethodStored);
        put16(cd, 0x0000);
        put16(cd, 0x0021);
        put32(cd, m.crc);
        put32(cd, size32);
        put32(cd, size32);
        put16(cd, static_cast<std::uint16_t>(m.name.size()));
        put16(cd, static_cast<std::uint16_t>(extra.size()));
        put16(cd, 0);           // comment length
        put16(cd, 0);           // disk number start
        put16(cd, 0);           // internal attributes
        put32(cd, 0x81A40000);  // regular file, rw-r--r--
        // The position of the member's local header.
        put32(cd, static_cast<std::uint32_t>(big_offset ? kSat32 : m.offset));
        cd += m.name;
        cd += extra;
    }
    write_header_bytes(cd);
    const std::uint64_t cd_size = cd.size();
    const std::uint64_t count = members_.size();
    std::string tail;
    // ZIP64 records are needed once the count outgrows 16 bits or the directory's offset or size
    // outgrows 32 bits; with 70000 members the end record's counts saturate at 0xFFFF.
    const bool zip64 = count >= 0x10000 || cd_offset >= (std::uint64_t(1) << 32) || cd_size >= (std::uint64_t(1) << 32);
    if (zip64) {
        const std::uint64_t rec_at = pos_;
        put32(tail, kEnd64Sig);
        // Size of the ZIP64 end record after its signature and this field: 56 - 12 = 44.
        put64(tail, 44);
        put16(tail, 10);
        put16(tail, 10);
        // Both disk numbers are 0, matching the single-disk rule the reader enforces.
        put32(tail, 0);
        put32(tail, 0);
        put64(tail, count);
        put64(tail, count);
        put64(tail, cd_size);
        put64(tail, cd_offset);
        put32(tail, kLocator64Sig);
        put32(tail, 0);
        // The locator names the ZIP64 record's position and a total of one disk.
        put64(tail, rec_at);
        put32(tail, 1);
    }
    const auto count16 = static_cast<std::uint16_t>(std::min<std::uint64_t>(count, 0xFFFF));
    put32(tail, kEndSig);
    put16(tail, 0);
    put16(tail, 0);
    put16(tail, count16);
    put16(tail, count16);
    // With ZIP64 the directory size saturates; the offset is clamped to 0xFFFFFFFF when it does
    // not fit.
    put32(tail, zip64 ? kSat32 : static_cast<std::uint32_t>(cd_size));
    put32(tail, static_cast<std::uint32_t>(std::min<std::uint64_t>(cd_offset, kSat32)));
    // End record comment length: none.
    put16(tail, 0);
    write_header_bytes(tail);
}

void ZipWriter::finish_quietly() noexcept {
    // Called on error paths, so a failure while closing the archive never replaces the error in
    // flight.
    try {
        finish();
    } catch (...) {
        // The error that abandoned the archive is the one reported.
    }
}

}  // namespace tessary::io
