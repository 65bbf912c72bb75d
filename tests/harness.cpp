// SPDX-License-Identifier: MIT
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace gktest {

// Runs a built tool as a child process inside a throwaway folder and compares its output, exit
// status and remaining files with what a test expects. For one case, checkcase fills a scratch
// folder, runs the tool there and reads the whole tree back. In runtool the order is fork, drain
// both pipes, then reap, so a tool with much to say cannot block. The other functions build
// little-endian fields and 4-bit BMP headers, or turn bytes into text for failure messages.
std::string toolpath(const std::string& tool) { return std::string(GRIDKIT_BIN_DIR) + "/" + tool; }

// Tries the PATH entries in order and returns the first executable match, or an empty string if
// there is none. Empty entries are skipped: in "/a::/b" the second colon sits at the start of its
// entry, so colon > at fails.
std::string onpath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  for (std::size_t at = 0; at <= dirs.size();) {
    std::size_t colon = dirs.find(':', at);
    if (colon == std::string::npos) colon = dirs.size();
    const std::string candidate = dirs.substr(at, colon - at) + "/" + program;
    if (colon > at && access(candidate.c_str(), X_OK) == 0) return candidate;
    at = colon + 1;
  }
  return "";
}

namespace {
// Reads both pipes as data arrives, since emptying one first could leave the child stuck writing
// to the other. It closes each descriptor at its end, so the caller must not.
void drain(int outfd, int errfd, std::string& out, std::string& err) {
  pollfd fds[2] = {{outfd, POLLIN, 0}, {errfd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        // poll ignores negative descriptors, so this retires the slot while the other pipe is
        // still read.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}
}  // namespace

run runtool(const std::string& tool, const std::vector<std::string>& args, const fs::path& dir, const runopts& opts) {
  std::string path = toolpath(tool);
  std::string name = opts.argv0.value_or(tool);
  std::vector<char*> argv;
  std::vector<std::string> wrapper(opts.wrapper);
  for (auto& w : wrapper) argv.push_back(w.data());
  // With a wrapper {"/x/w", "-q"} the child runs /x/w with arguments /x/w, -q, the tool's full
  // path, then args; opts.argv0 is dropped. The name must be settled before its data pointer goes
  // into argv.
  if (!wrapper.empty()) name = path, path = wrapper.front();
  argv.push_back(name.data());
  std::vector<std::string> copies(args);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  int outp[2], errp[2];
  if (pipe(outp) != 0 || pipe(errp) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(outp[1], 1);
    dup2(errp[1], 2);
    // The child keeps its write ends only as descriptors 1 and 2, so the pipes reach their end
    // when it exits.
    close(outp[0]), close(outp[1]), close(errp[0]), close(errp[1]);
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (opts.filelimit) {
      const rlimit fsize{static_cast<rlim_t>(*opts.filelimit), static_cast<rlim_t>(*opts.filelimit)}, core{0, 0};
      setrlimit(RLIMIT_FSIZE, &fsize);
      setrlimit(RLIMIT_CORE, &core);
      // Ignored, the signal gives way to a failed write with EFBIG that the tool can report; by
      // default it kills the tool, and the zero core limit keeps a core file out of the folder.
      signal(SIGXFSZ, opts.killatlimit ? SIG_DFL : SIG_IGN);  // an ignored signal stays ignored across exec
    }
    if (opts.umask) umask(static_cast<mode_t>(*opts.umask));
    if (opts.addresslimit) {
      const rlimit as{static_cast<rlim_t>(*opts.addresslimit), static_cast<rlim_t>(*opts.addresslimit)};
      setrlimit(RLIMIT_AS, &as);
    }
    // The group goes first, because after setuid the process may no longer change it. When not run
    // as root this step is skipped.
    if (opts.asnobody && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
    alarm(opts.seconds);  // pending across exec: a run blocked for good ends
    char noleakcheck[] = "ASAN_OPTIONS=detect_leaks=0";
    // The tool inherits nothing from the test's environment: without a wrapper the list ends at
    // its first entry.
    char* envp[] = {opts.wrapper.empty() ? nullptr : noleakcheck, nullptr};
    execve(path.c_str(), argv.data(), envp);
    _exit(127);
  }
  // While the parent holds a write end, drain would never see end of file and would wait forever.
  close(outp[1]);
  close(errp[1]);
  run r;
  const auto began = std::chrono::steady_clock::now();
  drain(outp[0], errp[0], r.out, r.err);
  int ws = 0;
  rusage use{};
  wait4(pid, &ws, 0, &use);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  r.peak_kib = use.ru_maxrss;
  r.cpu_seconds = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                  static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
  // A run ended by a signal has status -1 and the signal's number; a normal exit has signal 0.
  // Statuses 125 to 127 can also come from the child's setup above.
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  r.signal = WIFSIGNALED(ws) ? WTERMSIG(ws) : 0;
  return r;
}

std::string readfile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writefile(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

scratch::scratch() {
  std::string tmpl = (fs::temp_directory_path() / "gridkit-XXXXXX").string();
  // mkdtemp replaces the X's in place, so tmpl holds the real folder name afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
  dir_ = tmpl;
}

scratch::~scratch() {
  std::error_code ec;
  // The error_code overload reports failure without throwing, which a destructor must not do.
  fs::remove_all(dir_, ec);
}

// Keys are paths relative to the folder. Directories and symlinks are left out, so an extra empty
// directory goes unnoticed.
std::map<std::string, std::string> scratch::files() const {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(dir_))
    if (e.is_regular_file() && !e.is_symlink()) all[fs::relative(e.path(), dir_).string()] = readfile(e.path());
  return all;
}

std::string le16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string le32(std::uint32_t v) {
  return le16(static_cast<std::uint16_t>(v)) + le16(static_cast<std::uint16_t>(v >> 16));
}
// Starts from the highest byte, so 34 12 00 00 gives 0x1234. at() throws if fewer than four bytes
// remain.
std::uint32_t getle32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s.at(at + static_cast<std::size_t>(i)));
  return v;
}

const char library_colours[] =
    "000000 00ff00 00ff00 ff0000 00a000 00ff00 ffff00 ffffff 000000 ff0000 00ff00 804000 006000 ff00ff 00ffff ffffff";
const char terrain_colours[] =
    "000000 ffffff cf0000 ff3030 ffff00 00cf00 0000ff 0000cf 505050 a0a0a0 00ff00 903000 30ff30 00c080 00ffff 00ffff";
const char overview_colours[] =
    "ffffff 30ff30 0000ff ff0000 00ff00 ff00ff ffff00 ffffff 000000 ff0000 00ff00 ffff00 0000ff ff00ff 00ffff ffffff";

std::string bmphead4(std::int32_t width, std::int32_t height, std::uint32_t datasize, const char* colours) {
  std::string h = "BM";
  // 118 is 14 bytes of file header, 40 of information header and 16 palette entries of 4 bytes;
  // datasize counts the pixels alone.
  h += le32(118 + datasize);  // file size
  h += le16(0) + le16(0);     // reserved
  h += le32(118);             // pixel data offset
  h += le32(40);              // information header size
  h += le32(static_cast<std::uint32_t>(width));
  h += le32(static_cast<std::uint32_t>(height));
  h += le16(1);            // planes
  h += le16(4);            // bits a pixel
  h += le32(0);            // no compression
  h += le32(0);            // image size, may be 0 uncompressed
  h += le32(0) + le32(0);  // pixels a metre, x and y
  h += le32(0) + le32(0);  // colours used, important
  for (int i = 0; i < 16; ++i) {
    // Each colour takes seven characters, six digits and a space, so the string must hold sixteen
    // of them.
    const std::string rgb(colours + 7 * i, 6);
    const auto v = static_cast<std::uint32_t>(std::stoul(rgb, nullptr, 16));
    // The palette stores blue, green, red and a zero: "804000" becomes 00 40 80 00.
    h += {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v >> 16), '\0'};
  }
  return h;
}

// 64-bit FNV-1a, wrapping on overflow, as sixteen hex digits with leading zeros.
std::string digest(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325u;
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3u;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

std::string hexdump(std::string_view s) {
  std::string h;
  char b[4];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02X ", c);
    h += b;
  }
  // Drops the trailing space, so "AB" gives "41 42"; empty input stays empty.
  if (!h.empty()) h.pop_back();
  return h;
}

}  // namespace gktest

namespace gktest {

void checkcase(const std::string& tool, const filecase& c) {
  scratch s;
  for (const auto& [name, bytes] : c.before) {
    fs::create_directories((s / name).parent_path());
    s.put(name, bytes);
  }
  run r = s(tool, c.args);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, c.status);
  auto files = s.files();
  std::vector<std::string> got, want;
  for (const auto& f : files) got.push_back(f.first);
  for (const auto& f : c.after) want.push_back(f.first);
  // Stops here if the names differ, so the loop below looks up only files that exist.
  ASSERT_EQ(got, want);
  for (const auto& [name, bytes] : c.after) {
    if (files[name] == bytes) continue;
    ADD_FAILURE() << name << " differs: " << files[name].size() << " bytes, expected " << bytes.size()
                  << "; first bytes " << hexdump(files[name].substr(0, 64));
  }
}

// Titles differing only in punctuation collide: "a-b" and "a b" both become a_b.
std::string titlename(const std::string& title) {
  std::string n;
  for (char ch : title) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return n;
}

}  // namespace gktest
