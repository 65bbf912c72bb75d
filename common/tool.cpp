// SPDX-License-Identifier: MIT
#include "tool.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace gridkit {

namespace {

// Takes over the caller's argument list and ends it before the exit.
[[noreturn]] void vdie(int status, const char* fmt, std::va_list ap) {
  logflush();
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::exit(status);
}

// An allocation that fails ends the run with one line, not an uncaught
// exception: no input may end a tool by a signal.
[[maybe_unused]] const bool memory_guarded = (std::set_new_handler(dieoutofmemory), true);

[[noreturn]] void dienametoolong() { die("Name too long (at most %zu characters)\n", name_max); }

// Opens an input without waiting: a FIFO with no writer would block the open
// forever. Folders, FIFOs and sockets count as inputs that cannot be opened,
// since they yield no bytes or may never yield any; character devices work.
// A regular file reads the same with or without O_NONBLOCK; a device is
// given back its blocking reads.
int openreadable(const char* path, struct stat& st) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  bool usable = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode);
  // A regular file skips both fcntl calls; only a device needs the flag taken off again.
  if (usable && !S_ISREG(st.st_mode)) {
    const int flags = fcntl(fd, F_GETFL);
    usable = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
  }
  if (!usable) {
    // The reason is settled before close, which may overwrite errno, and put back after it for the
    // caller to read.
    const int err = S_ISDIR(st.st_mode) ? EISDIR : S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ? error_notfile : errno;
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

}  // namespace

const char* inputreason(int err) {
  if (err == error_notfile) return "a FIFO or socket, not a file";
  return std::strerror(err);
}

void diewith(int status, const char* fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  vdie(status, fmt, ap);
}

// Runs as the new-handler too, when the heap may be exhausted: a fixed line goes straight to
// write, with nothing formatted or allocated for it. It must not return, since operator new would
// then try again and call it in a loop.
void dieoutofmemory() {
  static constexpr char line[] = "Out of memory\n";
  logflush();
  (void)!write(STDERR_FILENO, line, sizeof line - 1);
  std::exit(status_error);
}

void die(const char* fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  vdie(status_error, fmt, ap);
}

void ehelporversion(int argc, char** argv, const toolinfo& tool) {
  if (argc < 2) return;
  const std::string_view first = argv[1];
  int n = 0;
  if (first == "--help")
    n = std::printf("Usage: %s%s%s\n%sSee %s(1).\n", tool.name, *tool.usage ? " " : "", tool.usage, tool.about,
                    tool.name);
  else if (first == "--version")
    n = std::printf("%s (gridkit) %s\n", tool.name, GRIDKIT_VERSION);
  else
    return;
  // The flush makes a full disk or closed pipe show here, while the exit status can still tell it.
  std::exit(n > 0 && std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? status_ok : status_error);
}

const char* progname(int argc, char** argv, const char* own) {
  return argc > 0 && argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : own;
}

void echeckname(const char* name) {
  if (std::strlen(name) > name_max) dienametoolong();
}

bool formname(namebuf& buf, const char* name, const char* ext) {
  int n = std::snprintf(buf, sizeof buf, "%s%s", name, ext);
  // snprintf returns the length the whole name needs without its NUL: 79 characters fit in the 80
  // bytes, while 80 would already be cut.
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof buf) {
    buf[0] = '\0';
    return false;
  }
  return true;
}

std::size_t folderlength(const char* name) {
  const char* slash = std::strrchr(name, '/');
  // For "a/b.bmp" the slash is at 1, so the length is 2.
  return slash == nullptr ? 0 : static_cast<std::size_t>(slash - name + 1);
}

void eformname(namebuf& buf, const char* name, const char* ext) {
  static_assert(name_max + 4 < namebuf_size, "every checked name takes a 4-character extension");
  if (!formname(buf, name, ext)) dienametoolong();
}

std::FILE* openinput(const char* path) {
  struct stat st;
  const int fd = openreadable(path, st);
  if (fd < 0) return nullptr;
  std::FILE* in = fdopen(fd, "rb");
  // Only a successful fdopen hands the descriptor to the stream; otherwise it must be closed here.
  if (in == nullptr) close(fd);
  return in;
}

int openinputfd(const char* path, struct stat* st) {
  struct stat own;
  // The check of the file's kind needs a stat buffer even when the caller wants none.
  return openreadable(path, st != nullptr ? *st : own);
}

namespace {
// Reads until the end or the room is full: the count, or -1 with errno.
long readupto(int fd, void* into, std::size_t room) {
  std::size_t got = 0;
  while (got < room) {
    const ssize_t n = read(fd, static_cast<char*>(into) + got, room - got);
    if (n == 0) break;
    // A signal that interrupts a read is no failure: the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long>(got);
}
}  // namespace

template <class Buffer>
bool readwhole(int fd, const struct stat& st, std::size_t max, Buffer& bytes) {
  // A regular file of 100 bytes gets room for 101, so the read that finds the end needs no larger
  // buffer. Anything else, a device for instance, gets max + 1, so a result longer than max shows
  // there was too much. After a failed read bytes keeps its full room, not a count of what came.
  const bool sized = S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= max;
  bytes.resize(sized ? static_cast<std::size_t>(st.st_size) + 1 : max + 1);
  const long got = readupto(fd, bytes.data(), bytes.size());
  if (got < 0) return false;
  bytes.resize(static_cast<std::size_t>(got));
  return true;
}
// The template's body is in this source file, so each buffer type used elsewhere needs an
// instantiation like this one.
template bool readwhole(int, const struct stat&, std::size_t, std::string&);

bool overlimit(const struct stat& st, std::size_t max) {
  return S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > max;
}

std::string ereadinput(const char* path, std::size_t max, const inputlines& lines) {
  struct stat st;
  const int fd = openinputfd(path, &st);
  if (fd < 0) die(lines.open, path, inputreason(errno));
  if (overlimit(st, max)) die(lines.large, path);
  std::string bytes;
  const bool read = readwhole(fd, st, max, bytes);
  const int err = errno;
  close(fd);
  if (!read) die(lines.read, path, std::strerror(err));
  // Catches what the size check could not: a device, or a file that grew past max after fstat.
  if (bytes.size() > max) die(lines.large, path);
  return bytes;
}
template bool readwhole(int, const struct stat&, std::size_t, std::vector<std::uint8_t>&);

bool fshut(std::FILE* f) {
  // The flag is read first because fclose ends the stream's life, and the close happens even when
  // a write had failed.
  bool wrote = !std::ferror(f);
  return std::fclose(f) == 0 && wrote;
}

void say(const char* fmt, ...) {
  logflush();
  std::va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
}

namespace {
void startlog() {
  pending_log.started = true;
  pending_log.direct = isatty(STDERR_FILENO);
  // Lines still pending when the run ends through exit or a return from main are written by this
  // handler.
  std::atexit(logflush);
}
}  // namespace

char* logroomslowly(std::size_t size) {
  if (!pending_log.started) startlog();
  // With 16200 bytes pending, a request for 256 passes the 16384 there are, so the buffer is
  // written out and the line starts at its beginning. Nothing checks size itself: a caller must
  // stay within log_room_max.
  if (pending_log.used + size > sizeof pending_log.bytes) logflush();
  return pending_log.bytes + pending_log.used;
}

void logflush() {
  if (pending_log.used == 0) return;
  std::fwrite(pending_log.bytes, 1, pending_log.used, stderr);
  // Emptying the count makes a repeated call harmless, as when vdie flushes and the exit handler
  // then runs.
  pending_log.used = 0;
}

// Stdio's own locking is turned off for this stream, so only one thread may use it from here on.
void singlethreaded(std::FILE* f) { __fsetlocking(f, FSETLOCKING_BYCALLER); }

}  // namespace gridkit
