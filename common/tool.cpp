#include "tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace gridkit {

namespace {

[[noreturn]] void vdie(int status, const char* fmt, std::va_list ap) {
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

void bufferlog() {
  static char logbuf[1 << 14];
  std::setvbuf(stderr, logbuf, isatty(STDERR_FILENO) ? _IOLBF : _IOFBF, sizeof logbuf);
}

}  // namespace gridkit
