// SPDX-License-Identifier: MIT
#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "field.h"
#include "le.h"

namespace gridkit {

namespace {

// The signals that end a process by default and that a handler may catch,
// bar the ones that mean the program itself went wrong (SIGSEGV and its
// kin): each removes the unfinished file, then ends the run as it would
// have.
constexpr int ending_signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGPIPE, SIGALRM, SIGTERM,   SIGUSR1, SIGUSR2,
                                  SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSTKFLT, SIGPWR};

// What the handler knows of the one output a run has open at a time. The
// name is registered before the file is made: a signal while it is being
// made is held over until the open has said whether it made it.
enum unfinishedstate : int { none, creating, made };
volatile std::sig_atomic_t unfinished = none;
volatile std::sig_atomic_t held_signal = 0;
const char* volatile unfinished_name = nullptr;
// A closed output held back from its rename while a second one is written
// (holdoutput): removed with the unfinished one, by a signal or at exit.
const char* volatile held_name = nullptr;

[[noreturn]] void endbysignal(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(sig, &dfl, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  raise(sig);
  sigprocmask(SIG_UNBLOCK, &one, nullptr);  // delivered here
  _exit(128 + sig);                         // not reached
}

extern "C" void onsignal(int sig) {
  if (unfinished == creating) {  // the open decides; made() ends the run
    held_signal = sig;
    return;
  }
  if (unfinished == made) unlink(unfinished_name);  // unlink is safe in a handler
  if (held_name != nullptr) unlink(held_name);
  endbysignal(sig);
}

void removeunfinished() {
  if (unfinished == made) unlink(unfinished_name);
  unfinished = none;
  if (held_name != nullptr) unlink(held_name);
  held_name = nullptr;
}

void guard() {
  static bool set = false;
  if (set) return;
  set = true;
  std::atexit(removeunfinished);
  struct sigaction on {};
  on.sa_handler = onsignal;
  on.sa_flags = SA_RESTART;
  sigfillset(&on.sa_mask);  // one handler at a time
  for (int sig : ending_signals) {
    struct sigaction was {};
    if (sigaction(sig, &on, &was) == 0 && was.sa_handler == SIG_IGN)
      sigaction(sig, &was, nullptr);  // stays ignored where the caller said so
  }
}

// The open has returned: the file is known to be there or not, and a
// signal held meanwhile ends the run now.
void settle(const char* name, bool created) {
  unfinished_name = name;
  unfinished = created ? made : none;
  if (held_signal != 0) {
    removeunfinished();
    endbysignal(held_signal);
  }
}

// Creates the unfinished file, temp with its six X's made letters and
// digits; a name already taken is tried again with the next. The names come
// from a sequence seeded once a run: they need only be unlikely to meet,
// for the file is made only when new.
int createunfinished(char* temp, std::size_t length, mode_t mode) {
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
    unfinished = creating;
    const int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    const int err = errno;
    settle(temp, fd >= 0);
    errno = err;
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// A field's symlink, followed to the file it names (which may not exist
// yet); false when the chain is too long or a name too long.
bool followlinks(const char* path, char (&to)[outpath_max]) {
  constexpr int hops_max = 40;
  if (std::strlen(path) >= sizeof to) return errno = ENAMETOOLONG, false;
  std::strcpy(to, path);
  for (int hop = 0; hop < hops_max; ++hop) {
    struct stat st;
    if (lstat(to, &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    char target[outpath_max];
    const ssize_t n = readlink(to, target, sizeof target - 1);
    if (n < 0) return false;
    target[n] = '\0';
    const std::size_t keep = target[0] == '/' ? 0 : folderlength(to);
    if (keep + static_cast<std::size_t>(n) >= sizeof to) return errno = ENAMETOOLONG, false;
    std::memcpy(to + keep, target, static_cast<std::size_t>(n) + 1);
  }
  return errno = ELOOP, false;
}

// A FIFO or socket at a field's name: no errno says it.
constexpr int error_notfile = -1;

bool fail(outfile& out, int err) {
  out.error = err;
  return false;
}

// Opens the older file itself for writing, for the case where no new file
// can stand beside it.
bool openinplace(outfile& out) {
  const int fd = open(out.final, O_WRONLY | O_NOFOLLOW | O_CLOEXEC | (out.kind == outkind::field ? 0 : O_TRUNC));
  if (fd < 0) return fail(out, errno);
  out.fd = fd;
  out.inplace = true;
  return true;
}

// Looks at the final name, then makes the unfinished file beside it: its
// descriptor in out.fd, or false with out.error.
bool begin(outfile& out, const char* path, outkind kind, bool checkfinal) {
  out.stream = nullptr;
  out.fd = -1;
  out.failed = out.inplace = out.older = false;
  out.error = 0;
  out.kind = kind;
  out.path = path;
  if (kind == outkind::field) {
    if (!followlinks(path, out.final)) return fail(out, errno);
  } else {
    if (std::strlen(path) >= sizeof out.final) return fail(out, ENAMETOOLONG);
    std::strcpy(out.final, path);
  }
  guard();

  struct stat st;
  if (lstat(out.final, &st) != 0) {
    if (errno != ENOENT) return fail(out, errno);
  } else if (!S_ISLNK(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) return fail(out, EISDIR);
    if (kind == outkind::field && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) return fail(out, error_notfile);
    if (kind == outkind::field && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) {
      const int fd = open(out.final, O_WRONLY | O_CLOEXEC);
      if (fd < 0) return fail(out, errno);
      out.fd = fd;
      out.inplace = true;
      return true;
    }
    // An older output must be one the user could have written over in place.
    if (checkfinal && faccessat(AT_FDCWD, out.final, W_OK, AT_EACCESS) != 0) return fail(out, errno);
    out.older = true;
    out.mode = st.st_mode & 07777;
    out.uid = st.st_uid;
    out.gid = st.st_gid;
    // A field whose tail cannot be read is written where it stands.
    if (kind == outkind::field && faccessat(AT_FDCWD, out.final, R_OK, AT_EACCESS) != 0) return openinplace(out);
  }

  const std::size_t n = std::strlen(out.final);
  if (n + sizeof unfinished_suffix > sizeof out.temp) return fail(out, ENAMETOOLONG);
  std::memcpy(out.temp, out.final, n);
  std::memcpy(out.temp + n, unfinished_suffix, sizeof unfinished_suffix);
  // A new output is made with its final bits at once; a replacement stays
  // the owner's alone until it is complete.
  const mode_t newmode = kind == outkind::field ? 0600 : 0666;
  const int fd = createunfinished(out.temp, n + sizeof unfinished_suffix - 1, out.older ? 0600 : newmode);
  if (fd >= 0) {
    out.fd = fd;
    return true;
  }
  const int err = errno;
  // No new file can stand here, but the older one may still be written.
  if (out.older && (err == EACCES || err == EPERM)) return openinplace(out);
  return fail(out, err);
}

// The ACL's own entry tags, as the kernel stores an access ACL in its
// attribute: a 4-byte version, then 8-byte entries of tag, permissions, id.
constexpr char acl_attribute[] = "system.posix_acl_access";
constexpr std::size_t acl_head_size = 4, acl_entry_size = 8;
constexpr std::uint16_t acl_group_obj = 0x04, acl_mask = 0x10;

// What the owning group may do under an ACL: its own entry within the mask;
// nothing where the ACL has no entry for it.
mode_t aclgroupbits(const unsigned char* acl, std::size_t size) {
  unsigned group = 7, mask = 7;
  bool found = false;
  for (std::size_t at = acl_head_size; at + acl_entry_size <= size; at += acl_entry_size) {
    const unsigned tag = get16(acl + at), perm = get16(acl + at + 2) & 7u;
    if (tag == acl_group_obj) group = perm, found = true;
    if (tag == acl_mask) mask = perm;
  }
  return found ? static_cast<mode_t>((group & mask) << 3) : 0;
}

// Gives the finished file what the older one had, before it takes its
// place: owner and group, extended attributes and ACL, then its mode,
// narrowed where an attribute or the group could not be kept.
void inherit(outfile& out) {
  mode_t mode = out.mode;
  if (out.uid != geteuid() || out.gid != getegid()) {
    if (fchown(out.fd, out.uid, out.gid) != 0 && fchown(out.fd, static_cast<uid_t>(-1), out.gid) != 0)
      mode &= ~static_cast<mode_t>(070 | S_ISGID);  // another group than the older file's gets nothing
  }
  static char names[1 << 16];
  static unsigned char value[1 << 16];
  const ssize_t listed = llistxattr(out.final, names, sizeof names);
  bool acl = false;
  mode_t aclgroup = mode & 070;
  for (ssize_t at = 0; at < listed; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
    const char* name = names + at;
    const ssize_t size = lgetxattr(out.final, name, value, sizeof value);
    if (size < 0) continue;
    const bool isacl = std::strcmp(name, acl_attribute) == 0;
    const bool copied = fsetxattr(out.fd, name, value, static_cast<std::size_t>(size), 0) == 0;
    if (isacl) {
      acl = copied;
      if (!copied) aclgroup = aclgroupbits(value, static_cast<std::size_t>(size));
    }
  }
  if (!acl) mode = (mode & ~static_cast<mode_t>(070)) | (aclgroup & mode & 070);
  (void)!fchmod(out.fd, mode);  // after the ACL, whose mask it keeps: the older mode's group bits
}

// Copies what is left of in to to; the bytes copied in copied. False, with
// errno, when a read or a write fails.
bool copyrest(int in, int to, off_t& copied) {
  static char buf[1 << 16];
  copied = 0;
  for (;;) {
    const ssize_t n = read(in, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || !writeall(to, buf, static_cast<std::size_t>(n))) return false;
    copied += n;
  }
}

// The older field's bytes after its grid, copied after the new grid.
bool copytail(outfile& out) {
  const int in = open(out.final, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return errno == ENOENT || fail(out, errno);
  off_t copied;
  const bool ok = lseek(in, static_cast<off_t>(field_cells), SEEK_SET) >= 0 && copyrest(in, out.fd, copied);
  const int err = errno;
  close(in);
  return ok || fail(out, err);
}

// The rename was refused (a sticky folder, another owner's file): the
// finished bytes are copied into the older file where it stands.
bool copyinplace(outfile& out) {
  const int in = open(out.temp, O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(out, errno);
  const int to = open(out.final, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (to < 0) {
    const int err = errno;
    close(in);
    return fail(out, err);
  }
  off_t size;
  const bool ok = copyrest(in, to, size) && ftruncate(to, size) == 0;
  const int err = errno;
  close(in);
  if (close(to) != 0 && ok) return fail(out, errno);
  return ok || fail(out, err);
}

}  // namespace

bool openoutput(outfile& out, const char* path, char* buf, std::size_t bufsize) {
  if (!begin(out, path, outkind::plain, true)) return false;
  out.stream = fdopen(out.fd, "wb");
  if (out.stream == nullptr) {
    const int err = errno;
    dropoutput(out);
    return fail(out, err);
  }
  if (buf != nullptr) std::setvbuf(out.stream, buf, _IOFBF, bufsize);
  singlethreaded(out.stream);
  return true;
}

bool openrawoutput(outfile& out, const char* path, outkind kind) { return begin(out, path, kind, true); }

void writeoutput(outfile& out, const void* bytes, std::size_t size) {
  if (!out.failed && !writeall(out.fd, bytes, size)) {
    out.failed = true;
    out.error = errno;
  }
}

namespace {
// Every write, the tail and the older file's bits, and the close; true when
// all went through.
bool closeoutput(outfile& out) {
  if (out.stream != nullptr && std::fflush(out.stream) != 0) out.failed = true, out.error = errno;
  if (out.stream != nullptr && std::ferror(out.stream) && !out.failed) out.failed = true, out.error = EIO;
  const int fd = out.fd = out.stream != nullptr ? fileno(out.stream) : out.fd;
  if (out.kind == outkind::field && !out.inplace && !out.failed && out.older && !copytail(out)) out.failed = true;
  if (!out.failed && !out.inplace && out.older) inherit(out);  // a new one was made with its bits
  const bool closed = (out.stream != nullptr ? std::fclose(out.stream) == 0 : close(fd) == 0) && !out.failed;
  if (!closed && out.error == 0) out.error = errno;
  out.stream = nullptr;
  out.fd = -1;
  return closed;
}

// The closed output renamed over its final name (true, renamed), or
// written in place where the folder refuses the rename (its unfinished
// file then still to remove).
bool placeoutput(outfile& out, bool closed, bool& renamed) {
  renamed = closed && std::rename(out.temp, out.final) == 0;
  if (renamed) return true;
  bool placed = false;
  if (closed) {
    out.error = errno;
    if ((errno == EPERM || errno == EACCES) && out.older) placed = copyinplace(out);
  }
  return placed;
}
}  // namespace

bool commitoutput(outfile& out) {
  const bool closed = closeoutput(out);
  if (out.inplace) return closed;
  bool renamed = false;
  const bool placed = placeoutput(out, closed, renamed);
  if (renamed) {
    unfinished = none;  // it has its final name now
    return true;
  }
  if (!placed) {
    removeunfinished();  // a held output goes with it: neither is replaced
    return false;
  }
  if (unfinished == made) unlink(unfinished_name);  // written in place: only this one's copy goes
  unfinished = none;
  return true;
}

bool holdoutput(outfile& out) {
  const bool closed = closeoutput(out);
  if (out.inplace) return closed;
  if (!closed) {
    removeunfinished();
    return false;
  }
  held_name = out.temp;
  unfinished = none;
  return true;
}

bool commitheld(outfile& out) {
  if (out.inplace) return true;
  bool renamed = false;
  const bool placed = placeoutput(out, true, renamed);
  if (!renamed) unlink(out.temp);
  held_name = nullptr;
  return placed;
}

void dropoutput(outfile& out) {
  if (out.stream != nullptr)
    std::fclose(out.stream);
  else if (out.fd >= 0)
    close(out.fd);
  out.stream = nullptr;
  out.fd = -1;
  if (!out.inplace) removeunfinished();
}

const char* outputreason(const outfile& out) {
  if (out.error == error_notfile) return "a FIFO or socket, not a file";
  return std::strerror(out.error != 0 ? out.error : EIO);
}

void ewritewhole(const char* path, std::string_view bytes, const char* openmsg, const char* writemsg, finalname how) {
  outfile out;
  if (!begin(out, path, outkind::plain, how == finalname::checked))
    diewith(status_error, openmsg, path, outputreason(out));
  writeoutput(out, bytes.data(), bytes.size());
  if (!commitoutput(out)) diewith(status_write_failed, writemsg, path, outputreason(out));
}

bool writeall(int fd, const void* bytes, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace gridkit
