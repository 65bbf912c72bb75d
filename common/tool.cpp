#include "tool.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace gridkit {

namespace {

// The progress lines not yet written.
struct pendinglog {
  char bytes[1 << 14];
  std::size_t used = 0;
  bool started = false, direct = false;
};
pendinglog pending;

[[noreturn]] void vdie(int status, const char* fmt, std::va_list ap) {
  logflush();
  std::vfprintf(stderr, fmt, ap);
  std::exit(status);
}

bool isdirectory(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void diewith(int status, const char* fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  vdie(status, fmt, ap);
}

void die(const char* fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  vdie(status_error, fmt, ap);
}

const char* progname(int argc, char** argv, const char* own) {
  return argc > 0 && argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : own;
}

void checkname(const char* name) {
  if (std::strlen(name) > name_max) die("%s", msg_name_too_long);
}

bool formname(namebuf& buf, const char* name, const char* ext) {
  int n = std::snprintf(buf, sizeof buf, "%s%s", name, ext);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof buf) {
    buf[0] = '\0';
    return false;
  }
  return true;
}

std::FILE* openinput(const char* path) {
  std::FILE* in = std::fopen(path, "rb");
  if (in != nullptr && isdirectory(fileno(in))) {
    std::fclose(in);
    return nullptr;
  }
  return in;
}

int openinputfd(const char* path) {
  int fd = open(path, O_RDONLY);
  if (fd >= 0 && isdirectory(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

bool fshut(std::FILE* f) {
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

void logline(std::string_view line) {
  if (!pending.started) {
    pending.started = true;
    pending.direct = isatty(STDERR_FILENO);
    std::atexit(logflush);
  }
  if (pending.direct || pending.used + line.size() > sizeof pending.bytes) logflush();
  if (pending.direct || line.size() > sizeof pending.bytes) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    return;
  }
  std::memcpy(pending.bytes + pending.used, line.data(), line.size());
  pending.used += line.size();
}

void logflush() {
  if (pending.used == 0) return;
  std::fwrite(pending.bytes, 1, pending.used, stderr);
  pending.used = 0;
}

void singlethreaded(std::FILE* f) { __fsetlocking(f, FSETLOCKING_BYCALLER); }

}  // namespace gridkit
