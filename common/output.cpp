// SPDX-License-Identifier: MIT
#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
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
// name (the unfinished file's, in the folder held open as unfinished_dir)
// is registered before the file is made: a signal while it is being made is
// held over until the open has said whether it made it.
enum unfinishedstate : int { none, creating, made };
volatile std::sig_atomic_t unfinished = none;
volatile std::sig_atomic_t held_signal = 0;
volatile std::sig_atomic_t unfinished_dir = AT_FDCWD;
const char* volatile unfinished_name = nullptr;
// A closed output held back from its rename while a second one is written
// (holdoutput): removed with the unfinished one, by a signal or at exit.
volatile std::sig_atomic_t held_dir = AT_FDCWD;
const char* volatile held_name = nullptr;

// The creation mask, read once: a new output is given its final bits, the
// mask applied, only once it is complete.
mode_t creation_mask = 022;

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
  if (unfinished == made) unlinkat(unfinished_dir, unfinished_name, 0);  // safe in a handler
  if (held_name != nullptr) unlinkat(held_dir, held_name, 0);
  endbysignal(sig);
}

void removeunfinished() {
  if (unfinished == made) unlinkat(unfinished_dir, unfinished_name, 0);
  unfinished = none;
  if (held_name != nullptr) unlinkat(held_dir, held_name, 0);
  held_name = nullptr;
}

void guard() {
  static bool set = false;
  if (set) return;
  set = true;
  creation_mask = umask(0);
  umask(creation_mask);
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
void settle(int dir, const char* name, bool created) {
  unfinished_dir = dir;
  unfinished_name = name;
  unfinished = created ? made : none;
  if (held_signal != 0) {
    removeunfinished();
    endbysignal(held_signal);
  }
}

// Creates the unfinished file name in the folder dir, readable and writable
// by its owner alone, the name's last six characters made letters and
// digits; a name already taken is tried again with the next. The names come
// from a sequence seeded once a run: they need only be unlikely to meet,
// for the file is made only when new.
int createunfinished(int dir, char* name, std::size_t length) {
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
    for (std::size_t i = length - 6; i < length; ++i, v /= letters) name[i] = digits[v % letters];
    unfinished = creating;
    const int fd = openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const int err = errno;
    settle(dir, name, fd >= 0);
    errno = err;
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool fail(outfile& out, int err) {
  out.error = err;
  return false;
}

// Opens the folder part of name (".", when it has none) from the folder
// at, as a handle to look at names in and make them: what the folder is
// cannot change under the run once it holds it.
int openfolder(int at, const char* name) {
  const std::size_t n = folderlength(name);
  char folder[outpath_max] = ".";
  if (n > 0) std::memcpy(folder, name, n), folder[n] = '\0';  // name fits outpath_max
  return openat(at, folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The kernel's own rule for links in shared folders, kept whatever the
// system sets: in a sticky folder that anyone may write, a link is followed
// only when the user or the folder's owner made it. Anyone else's could
// point a name the user writes at any file the user may write.
bool mayfollow(int dir, const struct stat& link) {
  if (link.st_uid == geteuid()) return true;
  struct stat folder;
  if (fstat(dir, &folder) != 0) return false;
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == folder.st_uid;
}

// Settles where the output goes: out.dir holds the folder of its final
// name, open, and out.final + out.leaf is the name in it. A field follows
// its links, each looked at and read in the folder that holds it, never by
// name again, to the file it names (which may not exist yet).
bool locate(outfile& out, const char* path) {
  constexpr int hops_max = 40;
  if (std::strlen(path) >= sizeof out.final) return fail(out, ENAMETOOLONG);
  std::strcpy(out.final, path);
  out.leaf = folderlength(path);
  if (out.final[out.leaf] == '\0') return fail(out, path[0] == '\0' ? ENOENT : EISDIR);
  out.dir = openfolder(AT_FDCWD, path);
  if (out.dir < 0) return fail(out, errno);
  for (int hop = 0; out.kind == outkind::field; ++hop) {
    struct stat st;
    const char* leaf = out.final + out.leaf;
    if (fstatat(out.dir, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) break;
    if (hop == hops_max) return fail(out, ELOOP);
    if (!mayfollow(out.dir, st)) return fail(out, error_foreignlink);
    char target[outpath_max];
    const ssize_t n = readlinkat(out.dir, leaf, target, sizeof target - 1);
    if (n < 0) return fail(out, errno);
    target[n] = '\0';
    const std::size_t keep = target[0] == '/' ? 0 : out.leaf;
    if (keep + static_cast<std::size_t>(n) >= sizeof out.final) return fail(out, ENAMETOOLONG);
    if (n == 0 || target[n - 1] == '/') return fail(out, EISDIR);
    const int next = openfolder(out.dir, target);  // an absolute target starts at the root
    if (next < 0) return fail(out, errno);
    close(out.dir);
    out.dir = next;
    std::memcpy(out.final + keep, target, static_cast<std::size_t>(n) + 1);
    out.leaf = keep + folderlength(target);
  }
  return true;
}

// Opens the older file itself for writing, for the case where no new file
// can stand beside it.
bool openinplace(outfile& out) {
  const int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | (out.kind == outkind::field ? 0 : O_TRUNC);
  const int fd = openat(out.dir, out.final + out.leaf, flags);
  if (fd < 0) return fail(out, errno);
  out.fd = fd;
  out.inplace = true;
  return true;
}

// Looks at the final name, then makes the unfinished file beside it: its
// descriptor in out.fd, or false with out.error.
bool prepare(outfile& out, bool checkfinal) {
  const bool field = out.kind == outkind::field;
  const char* leaf = out.final + out.leaf;
  struct stat st;
  if (fstatat(out.dir, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return fail(out, errno);
  } else if (!S_ISLNK(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) return fail(out, EISDIR);
    if (field && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) return fail(out, error_notfile);
    if (field && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) return openinplace(out);
    // An older output must be one the user could have written over in place.
    if (checkfinal && faccessat(out.dir, leaf, W_OK, AT_EACCESS) != 0) return fail(out, errno);
    out.older = true;
    out.mode = st.st_mode & 07777;
    out.uid = st.st_uid;
    out.gid = st.st_gid;
    // A field whose tail cannot be read is written where it stands.
    if (field && faccessat(out.dir, leaf, R_OK, AT_EACCESS) != 0) return openinplace(out);
  }

  const std::size_t n = std::strlen(out.final);
  if (n + sizeof unfinished_suffix > sizeof out.temp) return fail(out, ENAMETOOLONG);
  std::memcpy(out.temp, out.final, n);
  std::memcpy(out.temp + n, unfinished_suffix, sizeof unfinished_suffix);
  const int fd = createunfinished(out.dir, out.temp + out.leaf, n - out.leaf + sizeof unfinished_suffix - 1);
  if (fd >= 0) {
    out.fd = fd;
    return true;
  }
  const int err = errno;
  // No new file can stand here, but the older one may still be written.
  if (out.older && (err == EACCES || err == EPERM)) return openinplace(out);
  return fail(out, err);
}

void closefolder(outfile& out) {
  if (out.dir >= 0) close(out.dir);
  out.dir = -1;
}

bool begin(outfile& out, const char* path, outkind kind, bool checkfinal) {
  out.stream = nullptr;
  out.fd = out.dir = -1;
  out.failed = out.inplace = out.older = false;
  out.error = 0;
  out.kind = kind;
  out.path = path;
  guard();
  if (locate(out, path) && prepare(out, checkfinal)) return true;
  closefolder(out);
  return false;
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
  // The older file's attributes are read through the folder held open (the
  // kernel's name for it under /proc), so that no other file can stand in
  // for it; by the file's own name where there is no /proc.
  char older[64 + outpath_max];
  std::snprintf(older, sizeof older, "/proc/self/fd/%d/%s", out.dir, out.final + out.leaf);
  if (access("/proc/self/fd", X_OK) != 0) std::strcpy(older, out.final);
  mode_t mode = out.mode;
  if (out.uid != geteuid() || out.gid != getegid()) {
    if (fchown(out.fd, out.uid, out.gid) != 0 && fchown(out.fd, static_cast<uid_t>(-1), out.gid) != 0)
      mode &= ~static_cast<mode_t>(070 | S_ISGID);  // another group than the older file's gets nothing
  }
  static char names[1 << 16];
  static unsigned char value[1 << 16];
  const ssize_t listed = llistxattr(older, names, sizeof names);
  bool acl = false;
  mode_t aclgroup = mode & 070;
  for (ssize_t at = 0; at < listed; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
    const char* name = names + at;
    const ssize_t size = lgetxattr(older, name, value, sizeof value);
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
  const int in = openat(out.dir, out.final + out.leaf, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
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
  const int in = openat(out.dir, out.temp + out.leaf, O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(out, errno);
  const int to = openat(out.dir, out.final + out.leaf, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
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
  if (!out.failed && !out.inplace) {
    // Complete: it takes the older file's bits, or a new output's, only now.
    if (out.older)
      inherit(out);
    else
      (void)!fchmod(fd, (out.kind == outkind::field ? 0600 : 0666) & ~creation_mask);  // else it stays private
  }
  const bool closed = (out.stream != nullptr ? std::fclose(out.stream) == 0 : close(fd) == 0) && !out.failed;
  if (!closed && out.error == 0) out.error = errno;
  out.stream = nullptr;
  out.fd = -1;
  return closed;
}

// The closed output renamed over its final name (renamed), or written in
// place where the folder refuses the rename (its unfinished file then
// still to remove).
bool placeoutput(outfile& out, bool closed, bool& renamed) {
  renamed = closed && renameat(out.dir, out.temp + out.leaf, out.dir, out.final + out.leaf) == 0;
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
  bool placed = closed;
  if (!out.inplace) {
    bool renamed = false;
    placed = placeoutput(out, closed, renamed);
    if (renamed) {
      unfinished = none;  // it has its final name now
    } else if (!placed) {
      removeunfinished();  // a held output goes with it: neither is replaced
    } else {
      if (unfinished == made) unlinkat(unfinished_dir, unfinished_name, 0);  // in place: only this copy goes
      unfinished = none;
    }
  }
  closefolder(out);
  return placed;
}

bool holdoutput(outfile& out) {
  const bool closed = closeoutput(out);
  if (out.inplace || !closed) {
    if (!closed && !out.inplace) removeunfinished();
    closefolder(out);
    return closed;
  }
  // Its folder stays open for commitheld.
  held_dir = out.dir;
  held_name = out.temp + out.leaf;
  unfinished = none;
  return true;
}

bool commitheld(outfile& out) {
  if (out.inplace) return true;
  bool renamed = false;
  const bool placed = placeoutput(out, true, renamed);
  if (!renamed) unlinkat(out.dir, out.temp + out.leaf, 0);
  held_name = nullptr;
  closefolder(out);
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
  closefolder(out);
}

const char* outputreason(const outfile& out) {
  if (out.error == error_foreignlink) return "another user's link in a shared folder, not followed";
  return inputreason(out.error != 0 ? out.error : EIO);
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
