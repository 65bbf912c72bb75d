#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace gridkit {

namespace {

// The one output a tool has open at a time, so that an early exit or a
// signal that ends the run can remove its unfinished file.
outfile* open_output = nullptr;

void removeunfinished() {
  if (open_output != nullptr) unlink(open_output->temp);
}

extern "C" void onsignal(int sig) {
  removeunfinished();  // unlink is safe in a handler
  std::signal(sig, SIG_DFL);
  raise(sig);
}

void guard() {
  static bool set = false;
  if (set) return;
  set = true;
  std::atexit(removeunfinished);
  for (int sig : {SIGHUP, SIGINT, SIGTERM})
    if (std::signal(sig, onsignal) == SIG_IGN) std::signal(sig, SIG_IGN);  // stay ignored if the caller said so
}

// What an older file at the final name passes on: its permission bits and
// owner. A new file, or one that replaces a symlink, keeps the bits it was
// created with: 0666 less the umask.
struct heritage {
  bool older;
  mode_t mode;
  uid_t uid;
  gid_t gid;
};

bool inherit(const char* path, bool checkfinal, heritage& h) {
  struct stat st;
  const int found = lstat(path, &st);
  if (found != 0 && errno != ENOENT) return false;
  if (found != 0 || S_ISLNK(st.st_mode)) {
    h = {false, 0, 0, 0};
    return true;
  }
  // An older output must be one the user could have written over in place.
  if (checkfinal && (S_ISDIR(st.st_mode) || faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0)) return false;
  h = {true, static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_gid};
  return true;
}

// Creates the unfinished file, temp with its six X's made letters and
// digits, as a file of 0666 less the umask; a name already taken is tried
// again with the next. The names come from a sequence seeded once a run:
// they need only be unlikely to meet, for the file is made only when new.
int createunfinished(char* temp, std::size_t length) {
  static std::uint64_t state = [] {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::uint64_t>(now.tv_nsec) ^ static_cast<std::uint64_t>(now.tv_sec) << 30 ^
           static_cast<std::uint64_t>(getpid()) << 42;
  }();
  constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::size_t letters = sizeof digits - 1;
  constexpr int tries = 1000;
  for (int k = 0; k < tries; ++k) {
    // splitmix64: every step a well-mixed 64 bits, six letters' worth.
    std::uint64_t v = (state += 0x9E3779B97F4A7C15u);
    v = (v ^ v >> 30) * 0xBF58476D1CE4E5B9u;
    v = (v ^ v >> 27) * 0x94D049BB133111EBu;
    v ^= v >> 31;
    for (std::size_t i = length - 6; i < length; ++i, v /= letters) temp[i] = digits[v % letters];
    const int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Makes the unfinished file with the final file's bits; its descriptor, or
// -1 when it cannot be made or the final name refuses an output.
int begin(outfile& out, const char* path, bool checkfinal) {
  out.stream = nullptr;
  out.fd = -1;
  out.failed = false;
  out.path = path;
  const std::size_t n = std::strlen(path);
  if (n + sizeof unfinished_suffix > sizeof out.temp) return -1;
  std::memcpy(out.temp, path, n);
  std::memcpy(out.temp + n, unfinished_suffix, sizeof unfinished_suffix);
  guard();
  // Made first, then the final name looked at: a new output costs no more
  // calls than one written in place.
  const int fd = createunfinished(out.temp, n + sizeof unfinished_suffix - 1);
  if (fd < 0) return -1;
  open_output = &out;
  heritage h;
  bool ok = inherit(path, checkfinal, h);
  if (ok && h.older) {
    if (h.uid != geteuid() || h.gid != getegid()) (void)!fchown(fd, h.uid, h.gid);
    ok = fchmod(fd, h.mode) == 0;
  }
  if (!ok) {
    close(fd);
    unlink(out.temp);
    open_output = nullptr;
    return -1;
  }
  return fd;
}

}  // namespace

bool openoutput(outfile& out, const char* path, char* buf, std::size_t bufsize) {
  const int fd = begin(out, path, true);
  if (fd < 0) return false;
  out.stream = fdopen(fd, "wb");
  if (out.stream == nullptr) {
    out.fd = fd;
    dropoutput(out);
    return false;
  }
  if (buf != nullptr) std::setvbuf(out.stream, buf, _IOFBF, bufsize);
  singlethreaded(out.stream);
  return true;
}

bool openrawoutput(outfile& out, const char* path) {
  out.fd = begin(out, path, true);
  return out.fd >= 0;
}

void writeoutput(outfile& out, const void* bytes, std::size_t size) {
  if (!out.failed && !writeall(out.fd, bytes, size)) out.failed = true;
}

bool commitoutput(outfile& out) {
  const bool closed = out.stream != nullptr ? fshut(out.stream) : close(out.fd) == 0 && !out.failed;
  out.stream = nullptr;
  out.fd = -1;
  const bool placed = closed && std::rename(out.temp, out.path) == 0;
  if (!placed) unlink(out.temp);
  open_output = nullptr;
  return placed;
}

void dropoutput(outfile& out) {
  if (out.stream != nullptr)
    std::fclose(out.stream);
  else if (out.fd >= 0)
    close(out.fd);
  out.stream = nullptr;
  out.fd = -1;
  unlink(out.temp);
  open_output = nullptr;
}

void ewritewhole(const char* path, std::string_view bytes, const char* openmsg, const char* writemsg, finalname how) {
  outfile out;
  out.fd = begin(out, path, how == finalname::checked);
  if (out.fd < 0) diewith(status_error, openmsg, path);
  writeoutput(out, bytes.data(), bytes.size());
  if (!commitoutput(out)) diewith(status_write_failed, writemsg, path);
}

bool writeall(int fd, const void* bytes, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace gridkit
