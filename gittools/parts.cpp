// SPDX-License-Identifier: MIT
#include "parts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "le.h"
#include "tlbr.h"
#include "tool.h"

namespace gridkit {

// Failures end the program with the caller's status, so a returned string is the whole file.
std::string ereadgitfile(const char* path, int status) {
  struct stat st;
  const int fd = openinputfd(path, &st);
  if (fd < 0) diewith(status, "%s: %s\n", path, inputreason(errno));
  if (overlimit(st, gitfile_max)) diewith(status, "%s: larger than 64 MiB\n", path);
  std::string bytes;
  const bool read = readwhole(fd, st, gitfile_max, bytes);
  // Saved first, as close may change errno.
  const int err = errno;
  close(fd);
  if (!read) diewith(status, "%s: %s\n", path, std::strerror(err));
  // Checked again on the bytes read, as the file may have grown since st was taken.
  if (bytes.size() > gitfile_max) diewith(status, "%s: larger than 64 MiB\n", path);
  return bytes;
}

void listline(const char* fmt, ...) {
  char* const at = logroom(log_room_max);
  std::va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(at, log_room_max, fmt, ap);
  va_end(ap);
  // vsnprintf returns the length the whole line would have had, so a line cut short is clamped to
  // the bytes written before its NUL; an error adds nothing.
  logdone(at + std::min<std::size_t>(n > 0 ? static_cast<std::size_t>(n) : 0, log_room_max - 1));
}

// Returns nullptr on success, else the message, with parts left empty. Each bitmap becomes the
// kept bytes of its table entry followed by its record, both copied, so parts do not depend on
// bytes afterwards.
const char* splitlibrary(std::string_view bytes, libraryparts& parts) {
  parts = {};
  if (bytes.size() >= tlbr_head_size && bytes.starts_with("TLBR") &&
      get32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 8) > library_bitmaps_max)
    return msg_too_many;
  // The reader checks the header and the table, quietly, from memory: a
  // library it refuses is refused here with its words.
  static tlbrlibrary lib;
  lib.logging = false;
  // fmemopen may refuse a length of zero, so an empty library is read from /dev/null. The
  // const_cast is sound because the stream is opened for reading only.
  std::FILE* in =
      bytes.empty() ? std::fopen("/dev/null", "rb") : fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  if (in == nullptr) return "Out of memory\n";
  const bool opened = opentlbr(in, lib);
  std::fclose(in);
  if (!opened) return lib.failure;
  // Without bitmaps there is no table to tell a gap from trailing bytes, so everything past the
  // header goes to after, and the header's length is kept as it stands.
  if (lib.count == 0) {
    parts.emptylength = static_cast<std::uint32_t>(lib.length);
    parts.after = bytes.substr(tlbr_head_size);
    closetlbr(lib);
    return nullptr;
  }
  const std::size_t tableend = tlbr_head_size + tlbr_entry_size * std::size_t{lib.count};
  auto at = static_cast<std::size_t>(lib.datastart);
  parts.gap = bytes.substr(tableend, at - tableend);
  parts.bitmaps.reserve(lib.count);
  for (std::uint32_t i = 0; i < lib.count; ++i) {
    const std::size_t length = lib.lengths[i];
    // The table's lengths may promise more than the file holds; stopping here also keeps at within
    // bytes for the substr calls that follow.
    if (at + length > bytes.size()) {
      closetlbr(lib);
      parts = {};
      return msg_short;
    }
    std::string part(bytes.substr(tlbr_head_size + tlbr_entry_size * i, entry_kept));
    part += bytes.substr(at, length);
    parts.bitmaps.push_back(std::move(part));
    at += length;
  }
  parts.after = bytes.substr(at);
  closetlbr(lib);
  return nullptr;
}

// Rebuilds what splitlibrary took apart, computing count, end offsets and length anew, so bitmaps
// may have been added, dropped or resized. Each part must hold at least entry_kept bytes, or the
// subtraction below wraps.
std::string joinlibrary(const libraryparts& parts) {
  const std::size_t n = parts.bitmaps.size();
  const std::size_t tableend = tlbr_head_size + tlbr_entry_size * n;
  std::string out(n == 0 ? tlbr_head_size : tableend, '\0');
  // Valid only until out grows: every write through head must come before the first append.
  auto* head = reinterpret_cast<std::uint8_t*>(out.data());
  std::memcpy(head, tlbr_magic, sizeof tlbr_magic);
  put32(head + 8, static_cast<std::uint32_t>(n));
  // End offsets are 16 bits, counted from the data start: the reader takes
  // each record's length as the difference of two, modulo 2^16.
  std::uint16_t end = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& part = parts.bitmaps[i];
    // Records of 40000 and 30000 bytes get the ends 40000 and 4464; the reader's 4464 - 40000
    // modulo 2^16 is 30000 again.
    end = static_cast<std::uint16_t>(end + (part.size() - entry_kept));
    std::memcpy(head + tlbr_head_size + tlbr_entry_size * i, part.data(), entry_kept);
    put16(head + tlbr_head_size + tlbr_entry_size * i + tlbr_entry_end_at, end);
  }
  // Uses the wrapped end, so that the length less the last end offset is still the data start.
  put32(head + 4, n == 0 ? parts.emptylength : static_cast<std::uint32_t>(tableend + parts.gap.size() + end));
  if (n > 0) out += parts.gap;
  for (const std::string& part : parts.bitmaps) out.append(part, entry_kept);
  out += parts.after;
  return out;
}

// Width, then height, low byte first. Bytes past the end count as zero: a record of the single
// byte 7 is 7 x 0.
bitmapsize partsize(std::string_view part) {
  const auto byte = [part](std::size_t at) -> unsigned {
    return entry_kept + at < part.size() ? static_cast<std::uint8_t>(part[entry_kept + at]) : 0u;
  };
  return {static_cast<std::uint16_t>(byte(0) | byte(1) << 8), static_cast<std::uint16_t>(byte(2) | byte(3) << 8)};
}

// lib.record points into part, so part must outlive the use of lib. Only held is capped at the
// buffer's size; the status is judged on the full length.
bitmapstatus holdpart(std::string_view part, tlbrlibrary& lib, tlbrbitmap& bm) {
  const std::size_t length = part.size() - entry_kept;
  lib.record = reinterpret_cast<const std::uint8_t*>(part.data()) + entry_kept;
  lib.held = std::min(length, record_buffer_size);
  holdsizes(lib, bm);
  return statusof(length, bm);
}

const char* partskipreason(std::string_view part) {
  const bitmapsize size = partsize(part);
  return skipreason(part.size() - entry_kept, size.width, size.height);
}

}  // namespace gridkit
