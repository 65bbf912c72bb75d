// SPDX-License-Identifier: MIT
#include "textout.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "tool.h"

namespace gridkit {

namespace {
// Formats text into one static buffer for stdout, so a failed write may show only at eendtext's
// flush; starttext comes before any output, eendtext after the last.
char textbuffer[1 << 16];
}  // namespace

void starttext() {
  // stdio keeps using this buffer until stdout is closed, hence its static storage.
  std::setvbuf(stdout, textbuffer, _IOFBF, sizeof textbuffer);
  singlethreaded(stdout);
}

void text(const char* fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stdout, fmt, ap);
  va_end(ap);
}

void hexlines(std::string_view bytes, const char* indent) {
  constexpr std::size_t per_line = 16;
  for (std::size_t at = 0; at < bytes.size(); at += per_line) {
    text("%s%04zx:", indent, at);
    for (std::size_t k = at; k < at + per_line && k < bytes.size(); ++k)
      text(" %02x", static_cast<unsigned char>(bytes[k]));
    text("\n");
  }
}

void eendtext() {
  // ferror also reports a write that failed before this flush.
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    diewith(status_write_failed, "Failed to write standard output: %s\n", std::strerror(errno != 0 ? errno : EIO));
}

}  // namespace gridkit
