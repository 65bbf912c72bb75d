// SPDX-License-Identifier: MIT
#include "tlbrlog.h"

#include <charconv>
#include <cstdio>

namespace gridkit {

void makepictureprefix(pictureprefix& prefix, const char* name) {
  std::snprintf(prefix, sizeof prefix, "%s", name + folderlength(name));
}

char* picturename(char* at, std::uint32_t index) {
  char digits[8];
  int n = 0;
  do digits[n++] = "0123456789ABCDEF"[index & 0xF];
  while ((index >>= 4) != 0);
  if (n == 1) digits[n++] = '0';
  while (n > 0) *at++ = digits[--n];
  std::memcpy(at, ".bmp", 5);
  return at + 4;
}

void loglength(std::int32_t length) { say("Length of file: %ld\n", static_cast<long>(length)); }

// The count is printed as a signed number (-1 for 0xFFFFFFFF), as it always
// was: scripts read these lines.
void logcount(std::uint32_t count) {
  say("Number of bitmaps in file: %ld\n", static_cast<long>(static_cast<std::int32_t>(count)));
}

void logheader(std::int32_t length, std::uint32_t count) {
  loglength(length);
  logcount(count);
}

void logsizesslowly(std::uint32_t index, std::uint16_t length, std::uint16_t width, std::uint16_t height) {
  // "BM %d: len %d, size: %d/%dX%d\n", formatted without the cost of a
  // format string. The line logged last is counted up where only its index
  // changes by one, carrying over its nines.
  loggedline& line = logged_line;
  bool counted =
      index == line.nextindex && loggedsizes(length, width, height) == line.sizes && index <= loggedline::countable_max;
  for (char* d = line.lastdigit; counted; --d) {
    if (*d != '9') {
      ++*d;
      break;
    }
    *d = '0';
    counted = d != line.text + 3;  // all nines: the index takes one more digit
  }
  if (!counted) {
    const auto text = []<std::size_t N>(char*& p, const char(&t)[N]) {  // a literal, less its NUL
      std::memcpy(p, t, N - 1);
      p += N - 1;
    };
    const auto number = [](char*& p, long v) { p = std::to_chars(p, p + loggedline::digits_max, v).ptr; };
    char* p = line.text;
    text(p, "BM "), number(p, static_cast<std::int32_t>(index));  // printed signed, as it always was
    line.lastdigit = p - 1;
    text(p, ": len "), number(p, length), text(p, ", size: "), number(p, width), text(p, "/");
    number(p, paddedwidth(width)), text(p, "X"), number(p, height), text(p, "\n");
    line.size = static_cast<std::size_t>(p - line.text);
    line.sizes = loggedsizes(length, width, height);
  }
  line.nextindex = index + 1;
  putlogged(line);
}

}  // namespace gridkit
