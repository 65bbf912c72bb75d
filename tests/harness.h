// SPDX-License-Identifier: MIT
// Running the built tools as a user would, in a fresh folder of their own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace gktest {

struct run {
  int status = -1;  // exit status, or -1 when the tool did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
  double seconds = 0;      // wall-clock time of the run
  double cpu_seconds = 0;  // the processor time it took, user and system: steadier under load
  long peak_kib = 0;       // its resident peak (the forked test's pages before exec count too)
};

// A program found on the PATH, or "" where there is none.
std::string onpath(const std::string& program);

// Path of a built tool.
std::string toolpath(const std::string& tool);

// How a run is set up beyond its arguments.
struct runopts {
  std::optional<std::string> argv0{};  // default: the tool's name
  // Files may grow to at most this many bytes, as on a disk that fills up:
  // writes past it fail, or with killatlimit the run is killed mid-write.
  std::optional<long> filelimit{};
  bool killatlimit = false;
  std::optional<unsigned> umask{};
  bool asnobody = false;  // when root, run as the unprivileged user nobody
  // A program that runs the tool: its path and arguments. The tool then runs
  // under ptrace, where the sanitizers' leak check cannot: it is left out.
  std::vector<std::string> wrapper{};
  std::optional<long> addresslimit{};  // bytes of address space, as ulimit -v
  unsigned seconds = 10;               // a run still going after this long is killed
};

// Runs a tool in dir with the given arguments. A run that takes longer than
// opts.seconds (one blocked for good) is killed and has status -1.
run runtool(const std::string& tool, const std::vector<std::string>& args, const fs::path& dir,
            const runopts& opts = {});

std::string readfile(const fs::path& p);
void writefile(const fs::path& p, std::string_view bytes);

// A fresh folder, removed with everything in it at the end of the test.
class scratch {
 public:
  scratch();
  ~scratch();
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
  const fs::path& dir() const { return dir_; }
  fs::path operator/(const std::string& name) const { return dir_ / name; }
  void put(const std::string& name, std::string_view bytes) const { writefile(dir_ / name, bytes); }
  std::string get(const std::string& name) const { return readfile(dir_ / name); }
  bool has(const std::string& name) const { return fs::exists(fs::symlink_status(dir_ / name)); }
  // Every regular file of the folder (names relative to it) with its bytes.
  std::map<std::string, std::string> files() const;
  run operator()(const std::string& tool, const std::vector<std::string>& args, const runopts& opts = {}) const {
    return runtool(tool, args, dir_, opts);
  }

 private:
  fs::path dir_;
};

// Little-endian and other byte helpers for building fixtures.
std::string le16(std::uint16_t v);
std::string le32(std::uint32_t v);
std::uint32_t getle32(std::string_view s, std::size_t at);
std::string hexdump(std::string_view s);
// 64-bit FNV-1a, in hex: enough to notice any change of a file.
std::string digest(std::string_view bytes);

// The kit's three 16-colour palettes, written out here as the pictures must
// carry them: "rrggbb" a colour, index 0 first.
extern const char library_colours[], terrain_colours[], overview_colours[];

// The 118-byte head of an uncompressed 4-bit picture, laid out field by
// field: file header, 40-byte information header, the palette as
// blue, green, red, 0.
std::string bmphead4(std::int32_t width, std::int32_t height, std::uint32_t datasize, const char* colours);

}  // namespace gktest

namespace gktest {

// A run as data: the folder before, the command, and what must follow.
struct filecase {
  std::string title;
  std::map<std::string, std::string> before;  // files laid down first
  std::vector<std::string> args;
  std::string err;
  int status;
  std::map<std::string, std::string> after;  // every file of the folder afterwards
};

// Runs c in a fresh folder and checks status, both streams and every file.
void checkcase(const std::string& tool, const filecase& c);

// Test names from case titles.
std::string titlename(const std::string& title);
template <class T>
std::string paramname(const testing::TestParamInfo<T>& info) {
  return titlename(info.param.title);
}

}  // namespace gktest

namespace gktest {
inline void PrintTo(const filecase& c, std::ostream* os) { *os << c.title; }
}  // namespace gktest
