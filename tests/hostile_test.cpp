// SPDX-License-Identifier: MIT
// Every tool against inputs it cannot open and outputs it cannot make or
// fill, on a disk that fills up, killed halfway, and next to another run:
// each ends with its message and status, an older output stays exactly as it
// was, and no partial file ever stands under an output's name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ranges>
#include <thread>

#include "harness.h"
#include "libfixture.h"
#include "renderfixture.h"

using namespace gktest;

namespace {

// A tool's normal job, its inputs in the order it opens them, and its output.
struct job {
  std::string tool;
  std::vector<std::string> args{};
  std::map<std::string, std::string> files{};
  // The inputs in the order the tool opens them: each file, the line when it
  // cannot be opened ("{}" for the reason), and the line when it is missing
  // where that says more.
  struct input {
    std::string file, msg, missing = "";
  };
  std::vector<input> inputs{};
  std::string output;
  // When the output cannot be made: the line, where "{}" stands for the
  // system's reason, and the status.
  std::string createmsg;
  int createstatus = 1;
  std::string fullmsg;  // when the disk fills up ("{}" as above)
  int fullstatus = 255;
  bool field = false;  // NAME.fld: a symlink is followed, a device written through
  // An older output the user may not write is refused, as it was when the
  // tool wrote through the name; packlib always replaced it.
  bool refusesunwritable = true;
  // A line that ends the run after the output's failure, "" for none: when
  // only the output is broken, and when the disk is full.
  std::string lastline = "", fulllastline = "";
  std::vector<std::string> others{};  // further outputs the failed run still makes
};

// A message with the system's reason in its place.
std::string because(const std::string& msg, const std::string& reason) {
  const auto at = msg.find("{}");
  return at == std::string::npos ? msg : msg.substr(0, at) + reason + msg.substr(at + 2);
}

const std::string lib = tiles(3).bytes();

// A field as a map, in CSV as fld2tmx writes it.
std::string csvmap(const std::string& field) {
  std::string csv;
  for (std::size_t i = 0; i < field.size(); ++i)
    csv += std::to_string(static_cast<unsigned char>(field[i]) + 1) + (i + 1 < field.size() ? "," : "");
  return "<map width=\"64\" height=\"64\"><tileset firstgid=\"1\" source=\"terrain.tsx\"/><layer><data "
         "encoding=\"csv\">" +
         csv + "</data></layer></map>";
}

std::vector<job> jobs() {
  const std::string tilesfile = tilefile(100), font = fontfile(129), fld = mixedfield(83);
  std::vector<job> all = {
      {.tool = "peeklib",
       .args = {"ab"},
       .files = {{"ab.tlb", lib}},
       .inputs = {{"ab.tlb", "Failed to open .TLB file\n"}},
       .output = "ab00.bmp",
       .createmsg = "Failed to open BMP file\n",
       .fullmsg = "Failed to write BMP file ab00.bmp: {}\n",
       .fullstatus = 1,
       .lastline = "Failed to write 1 of 3 pictures\n",
       .fulllastline = "Failed to write 3 of 3 pictures\n",
       .others = {"ab01.bmp", "ab02.bmp"}},
      {.tool = "tilebake",
       .files = {{"terrain.tlb", lib}},
       .inputs = {{"terrain.tlb", "Failed to open TERRAIN.TLB file\n"}},
       .output = "terrain.dat",
       .createmsg = "Failed to open TERRAIN.DAT output file\n",
       .fullmsg = "Failed to write TERRAIN.DAT output file: {}\n",
       .fullstatus = 1},
      {.tool = "gridpic",
       .args = {"ab"},
       .files = {{"terrain.dat", tilesfile}, {"ab.fld", fld}},
       .inputs = {{"terrain.dat", "Failed to open tile file\n"}, {"ab.fld", "Failed to open field file\n"}},
       .output = "ab.bmp",
       .createmsg = "Failed to open BMP file\n",
       .fullmsg = "Failed to write BMP file ab.bmp: {}\n"},
      {.tool = "gridkey",
       .args = {"ab"},
       .files = {{"ab.fld", fld}},
       .inputs = {{"ab.fld", "Failed to open field file\n"}},
       .output = "ab.bmp",
       .createmsg = "Failed to open BMP file\n",
       .fullmsg = "Failed to write BMP file ab.bmp: {}\n"},
      {.tool = "gridnote",
       .args = {"ab", "notes.txt"},
       .files = {{"terrain.dat", tilesfile}, {"kavro.fon", font}, {"notes.txt", "a note\n"}, {"ab.fld", fld}},
       .inputs = {{"terrain.dat", "Failed to open tile file\n"},
                  {"kavro.fon", "Failed to open font file\n"},
                  {"notes.txt", "Failed to open text file\n"},
                  {"ab.fld", "Failed to open field file\n"}},
       .output = "ab.bmp",
       .createmsg = "Failed to open BMP file\n",
       .fullmsg = "Failed to write BMP file ab.bmp: {}\n"},
      {.tool = "gridtext",
       .args = {"ab", "Hi"},
       .files = {{"zmap.txt", std::string("Hi")}, {"kavro.fon", font}},
       .inputs = {{"zmap.txt", "Cold not open charfile\n"}, {"kavro.fon", "Cold not open font file\n"}},
       .output = "ab.fld",
       .createmsg = "Failed to create file ab.fld\n",
       .fullmsg = "Failed to write file ab.fld: {}\n",
       .field = true},
      {.tool = "gridrand",
       .args = {"ab", "00"},
       .output = "ab.fld",
       .createmsg = "Failed to create field file ab.fld\n",
       .fullmsg = "Failed to write field file ab.fld: {}\n",
       .field = true},
      {.tool = "packlib",
       .args = {"ab", "p.bmp"},
       .files = {{"p.bmp", indexedbmp({letterF()})}},
       .inputs = {{"p.bmp", "Failed to open picture p.bmp: {}\n"}},
       .output = "ab.tlb",
       .createmsg = "Failed to create library file ab.tlb: {}\n",
       .fullmsg = "Failed to write library file ab.tlb: {}\n",
       .refusesunwritable = false},
  };
  if (GRIDKIT_TILED) {
    // fld2tmx writes the tileset's picture, the tileset, then the map.
    all.push_back({.tool = "fld2tmx",
                   .args = {"ab"},
                   .files = {{"terrain.dat", tilesfile}, {"ab.fld", fld}},
                   .inputs = {{"terrain.dat", "Failed to open terrain.dat: {} (run tilebake first)\n"},
                              {"ab.fld", "Failed to open ab.fld: {}\n"}},
                   .output = "ab.tmx",
                   .createmsg = "Failed to create ab.tmx: {}\n",
                   .fullmsg = "Failed to write terrain.png: {}\n",
                   .others = {"terrain.png", "terrain.tsx"}});
    all.push_back({.tool = "tmx2fld",
                   .args = {"ab"},
                   .files = {{"ab.tmx", csvmap(fld)}},
                   .inputs = {{"ab.tmx", "Failed to open map file ab.tmx: {}\n",
                               "Failed to open map file ab.tmx, ab.tmj or ab.json: No such file or directory\n"}},
                   .output = "ab.fld",
                   .createmsg = "Failed to create field file ab.fld: {}\n",
                   .fullmsg = "Failed to write field file ab.fld: {}\n",
                   .field = true});
  }
  if (GRIDKIT_WEB) {
    all.push_back({.tool = "gridview",
                   .args = {"ab"},
                   .files = {{"terrain.dat", tilesfile}, {"ab.fld", fld}},
                   .inputs = {{"terrain.dat", "Failed to open terrain.dat: {} (run tilebake first)\n"},
                              {"ab.fld", "Failed to open ab.fld: {}\n"}},
                   .output = "ab.html",
                   .createmsg = "Failed to create ab.html: {}\n",
                   .fullmsg = "Failed to write ab.html: {}\n"});
    all.push_back({.tool = "libview",
                   .args = {"ab"},
                   .files = {{"ab.tlb", lib}},
                   .inputs = {{"ab.tlb", "Failed to open ab.tlb: {}\n"}},
                   .output = "ab-tlb.html",
                   .createmsg = "Failed to create ab-tlb.html: {}\n",
                   .fullmsg = "Failed to write ab-tlb.html: {}\n"});
  }
  if (GRIDKIT_SHEETS) {
    // tlb2png: the sheet is written and held back, then the atlas; both are
    // renamed only once both are complete, so a failed atlas leaves no sheet.
    all.push_back({.tool = "tlb2png",
                   .args = {"ab"},
                   .files = {{"ab.tlb", lib}},
                   .inputs = {{"ab.tlb", "Failed to open ab.tlb: {}\n"}},
                   .output = "ab.json",
                   .createmsg = "Failed to create ab.json: {}\n",
                   .fullmsg = "Failed to write ab.png: {}\n"});
  }
  return all;
}

std::vector<job> renamingjobs(bool refusing = false) {
  std::vector<job> js;
  for (const job& j : jobs())
    if (j.refusesunwritable || !refusing) js.push_back(j);
  return js;
}

// How the case breaks the job.
enum class breakage { missing, directory, fifo, full, killed };

struct hostile {
  std::string title;
  job j;
  std::string broken;  // the file made unusable
  breakage how;
  std::string err;   // a line of standard error
  std::string last;  // the line that ends it
  int status;
};

void PrintTo(const hostile& h, std::ostream* os) { *os << h.title; }

std::vector<hostile> hostilecases() {
  std::vector<hostile> cs;
  for (const job& j : jobs()) {
    for (const auto& [file, msg, missing] : j.inputs) {
      const std::string gone = missing.empty() ? because(msg, "No such file or directory") : missing,
                        dir = because(msg, "Is a directory"), fifo = because(msg, "a FIFO or socket, not a file");
      cs.push_back({j.tool + " " + file + " missing", j, file, breakage::missing, gone, gone, 1});
      cs.push_back({j.tool + " " + file + " a directory", j, file, breakage::directory, dir, dir, 1});
      cs.push_back({j.tool + " " + file + " a FIFO with no writer", j, file, breakage::fifo, fifo, fifo, 1});
    }
    const auto orelse = [](const std::string& a, const std::string& b) { return a.empty() ? b : a; };
    const std::string isdir = because(j.createmsg, "Is a directory"), full = because(j.fullmsg, "File too large");
    cs.push_back({j.tool + " output a directory", j, j.output, breakage::directory, isdir, orelse(j.lastline, isdir),
                  j.createstatus});
    cs.push_back({j.tool + " output on a full disk", j, j.output, breakage::full, full, orelse(j.fulllastline, full),
                  j.fullstatus});
    cs.push_back({j.tool + " killed halfway", j, j.output, breakage::killed, "", "", -1});
  }
  return cs;
}

// The files besides those laid down before that a case may leave.
bool allowednew(const hostile& c, const std::string& name) {
  for (const auto& o : c.j.others)
    if (name == o) return true;
  // A killed run can remove nothing: its unfinished file stays, named so.
  return c.how == breakage::killed && name.find(".unfinished-") != std::string::npos;
}

class Hostile : public testing::TestWithParam<hostile> {};

TEST_P(Hostile, EndsWithItsMessageAndLeavesOutputsAlone) {
  const hostile& c = GetParam();
  scratch s;
  for (const auto& [name, bytes] : c.j.files) s.put(name, bytes);
  if (c.how != breakage::directory || c.broken != c.j.output) s.put(c.j.output, "an output from before");
  runopts opts;
  switch (c.how) {
    case breakage::missing:
      fs::remove(s / c.broken);
      break;
    case breakage::directory:
      fs::remove(s / c.broken), fs::create_directory(s / c.broken);
      break;
    case breakage::fifo:
      fs::remove(s / c.broken);
      ASSERT_EQ(mkfifo((s / c.broken).c_str(), 0644), 0);
      break;
    case breakage::full:
      opts.filelimit = 50;
      break;
    case breakage::killed:
      opts.filelimit = 50, opts.killatlimit = true;
      break;
  }
  const auto snapshot = s.files();

  run r = s(c.j.tool, c.j.args, opts);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, "");
  if (!c.err.empty()) {
    // The message stands alone on its line and ends the run, or the count
    // line that ends it comes after.
    EXPECT_NE(("\n" + r.err).find("\n" + c.err), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with(c.last)) << r.err;
  }

  auto after = s.files();
  for (const auto& [name, bytes] : snapshot) EXPECT_EQ(after[name], bytes) << name << " changed";
  for (const auto& [name, bytes] : after)
    EXPECT_TRUE(snapshot.count(name) || allowednew(c, name)) << name << " was made by a failed run";
}

INSTANTIATE_TEST_SUITE_P(Cases, Hostile, testing::ValuesIn(hostilecases()), paramname<hostile>);

TEST(HostileNames, MissingDirectoriesInPaths) {
  scratch s;
  s.put("terrain.dat", tilefile(4));
  s.put("kavro.fon", fontfile(129));
  s.put("zmap.txt", "AB");
  s.put("ab.fld", mixedfield(4));
  const std::tuple<const char*, std::vector<std::string>, const char*> runs[] = {
      {"peeklib", {"none/ab"}, "Failed to open .TLB file\n"},
      {"gridpic", {"none/ab"}, "Failed to open field file\n"},
      {"gridkey", {"none/ab"}, "Failed to open field file\n"},
      {"gridnote", {"ab", "none/notes.txt"}, "Failed to open text file\n"},
      {"gridtext", {"none/ab", "A"}, "Failed to create file none/ab.fld\n"},
      {"gridrand", {"none/ab", "0"}, "Failed to create field file none/ab.fld\n"},
      {"packlib", {"ab", "none/p.bmp"}, "Failed to open picture none/p.bmp: No such file or directory\n"},
  };
  const auto snapshot = s.files();
  for (const auto& [tool, args, msg] : runs) {
    run r = s(tool, args);
    EXPECT_EQ(r.err, msg) << tool;
    EXPECT_EQ(r.status, 1) << tool;
  }
  EXPECT_EQ(s.files(), snapshot);
}

TEST(HostileInputs, CharacterDevicesStillWork) {
  // /dev/zero as the field: 4096 zero cells, read like a file.
  scratch s;
  s.put("terrain.dat", tilefile(1));
  fs::create_symlink("/dev/zero", s / "ab.fld");
  run r = s("gridpic", {"ab"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(s.get("ab.bmp"), gridpicfile(std::string(4096, '\0'), tilefile(1)));
}

// Outputs written beside their names and renamed: symlinks, permissions.

class Renaming : public testing::TestWithParam<job> {};
void PrintTo(const job& j, std::ostream* os) { *os << j.tool; }

TEST_P(Renaming, ASymlinkAsOutputIsReplacedAndItsTargetLeftAlone) {
  // A field is the exception: its symlink stays, and the file it names is
  // replaced whole in its own folder, its tail kept.
  const job& j = GetParam();
  scratch s;
  for (const auto& [name, bytes] : j.files) s.put(name, bytes);
  fs::create_directory(s / "elsewhere");
  const std::string older = std::string(4096, 'o') + "tail";
  s.put("elsewhere/target", older);
  fs::create_symlink("elsewhere/target", s / j.output);
  run r = s(j.tool, j.args);
  EXPECT_EQ(r.status, 0) << r.err;
  if (j.field) {
    EXPECT_TRUE(fs::is_symlink(s / j.output));
    const std::string now = s.get("elsewhere/target");
    EXPECT_EQ(now.size(), older.size());
    EXPECT_NE(now.substr(0, 4096), older.substr(0, 4096));
    EXPECT_TRUE(now.ends_with("tail"));
    EXPECT_EQ(s.files().size(), j.files.size() + 1) << "an unfinished file stayed beside the target";
  } else {
    EXPECT_EQ(s.get("elsewhere/target"), older);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(s / j.output)));
    EXPECT_GT(fs::file_size(s / j.output), 0u);
  }
}

TEST_P(Renaming, NewOutputsTakeTheUmaskAndOlderOnesKeepTheirBits) {
  const job& j = GetParam();
  scratch s;
  for (const auto& [name, bytes] : j.files) s.put(name, bytes);
  ASSERT_EQ(s(j.tool, j.args, {.umask = 027}).status, 0);
  EXPECT_EQ(fs::status(s / j.output).permissions(), fs::perms(j.field ? 0600 : 0640));
  fs::permissions(s / j.output, fs::perms(0604));
  ASSERT_EQ(s(j.tool, j.args, {.umask = 077}).status, 0);
  EXPECT_EQ(fs::status(s / j.output).permissions(), fs::perms(0604));
}

INSTANTIATE_TEST_SUITE_P(Tools, Renaming, testing::ValuesIn(renamingjobs()),
                         [](const testing::TestParamInfo<job>& i) { return i.param.tool; });

class Refusing : public testing::TestWithParam<job> {};

TEST_P(Refusing, AnOlderOutputTheUserCannotWriteStaysRefused) {
  const job& j = GetParam();
  scratch s;
  fs::permissions(s.dir(), fs::perms::all);  // the unprivileged user works here too
  for (const auto& [name, bytes] : j.files) s.put(name, bytes);
  s.put(j.output, "an older output");
  fs::permissions(s / j.output, fs::perms(0444));
  const auto snapshot = s.files();
  run r = s(j.tool, j.args, {.asnobody = true});
  const std::string line = because(j.createmsg, "Permission denied");
  EXPECT_TRUE(r.err.starts_with(line) || r.err.find("\n" + line) != std::string::npos) << r.err;
  EXPECT_EQ(r.status, j.createstatus);
  auto after = s.files();
  for (const auto& [name, bytes] : snapshot) EXPECT_EQ(after[name], bytes) << name;
  for (const auto& [name, bytes] : after) {
    const bool other = std::find(j.others.begin(), j.others.end(), name) != j.others.end();
    EXPECT_TRUE(snapshot.count(name) || other) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, Refusing, testing::ValuesIn(renamingjobs(true)),
                         [](const testing::TestParamInfo<job>& i) { return i.param.tool; });

// Runs at the same time, and runs killed at any moment.

// Starts a tool without waiting for it.
pid_t start(const std::string& tool, const std::vector<std::string>& args, const fs::path& dir) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<std::string> all = {tool};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (chdir(dir.c_str()) != 0) _exit(126);
    freopen("/dev/null", "w", stderr);
    execv(toolpath(tool).c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

int finish(pid_t pid) {
  int ws = 0;
  waitpid(pid, &ws, 0);
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
}

TEST(HostileTogether, TwoRenderersOnOneNameLeaveOneWholePicture) {
  scratch s;
  const std::string tiles = tilefile(100), fld = mixedfield(83);
  s.put("terrain.dat", tiles);
  s.put("f.fld", fld);
  const std::string pic = gridpicfile(fld, tiles), key = gridkeyfile(fld);
  for (int round = 0; round < 20; ++round) {
    const pid_t a = start("gridpic", {"f"}, s.dir()), b = start("gridkey", {"f"}, s.dir());
    EXPECT_EQ(finish(a), 0);
    EXPECT_EQ(finish(b), 0);
    const std::string got = s.get("f.bmp");
    EXPECT_TRUE(got == pic || got == key) << "round " << round << ": " << got.size() << " bytes, neither picture";
  }
}

TEST(HostileTogether, TilebakeDuringARenderLeavesItWholeTiles) {
  // gridpic sees the older tile file or the newer one, never a cut one.
  scratch s;
  s.put("terrain.tlb", lib);
  const std::string older = tilefile(3), fld = mixedfield(3);
  s.put("f.fld", fld);
  ASSERT_EQ(s("tilebake", {}).status, 0);
  const std::string newer = s.get("terrain.dat");
  const std::string frompic[2] = {gridpicfile(fld, older), gridpicfile(fld, newer)};
  for (int round = 0; round < 20; ++round) {
    s.put("terrain.dat", older);
    const pid_t bake = start("tilebake", {}, s.dir()), pic = start("gridpic", {"f"}, s.dir());
    EXPECT_EQ(finish(bake), 0);
    EXPECT_EQ(finish(pic), 0);
    const std::string got = s.get("f.bmp");
    EXPECT_TRUE(got == frompic[0] || got == frompic[1]) << "round " << round;
  }
}

TEST(HostileKilled, AKilledRunLeavesTheOldOutputOrTheNewOne) {
  // Killed at moments spread over the whole run: under the output's name
  // there is only ever the older file or the finished new one.
  struct killjob {
    std::string tool;
    std::vector<std::string> args;
    std::string output;
  };
  const killjob kjs[] = {{"gridpic", {"f"}, "f.bmp"},
                         {"gridnote", {"f", "notes.txt"}, "f.bmp"},
                         {"gridrand", {"f", "00"}, "f.fld"},
                         {"tilebake", {}, "terrain.dat"}};
  for (const killjob& k : kjs) {
    SCOPED_TRACE(k.tool);
    scratch s;
    s.put("terrain.tlb", lib);
    s.put("terrain.dat", tilefile(100));
    s.put("kavro.fon", fontfile(129));
    s.put("notes.txt", "a note\n");
    s.put("f.fld", mixedfield(83));
    ASSERT_EQ(s(k.tool, k.args).status, 0);
    const std::string finished = s.get(k.output);
    const std::string older(finished.size(), 'o');
    for (int round = 0; round < 40; ++round) {
      s.put(k.output, older);
      const pid_t pid = start(k.tool, k.args, s.dir());
      std::this_thread::sleep_for(std::chrono::microseconds(50 * round));
      kill(pid, SIGKILL);
      finish(pid);
      const std::string got = s.get(k.output);
      EXPECT_TRUE(got == older || got == finished) << "round " << round << ": a torn output";
    }
  }
}

}  // namespace

// Signals, other users, ACLs, devices and shared folders: every writing
// tool, attacked as the most careful file tools are.
namespace {

// Every file of the folder with its bytes, the unfinished ones included.
std::map<std::string, std::string> everyfile(const scratch& s) {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(s.dir()))
    if (!e.is_symlink() && e.is_regular_file()) all[fs::relative(e.path(), s.dir()).string()] = readfile(e.path());
  return all;
}

bool unfinishedleft(const scratch& s) {
  for (const auto& [name, bytes] : everyfile(s))
    if (name.find(".unfinished-") != std::string::npos) return true;
  return false;
}

void laydown(const scratch& s, const job& j) {
  for (const auto& [name, bytes] : j.files) s.put(name, bytes);
}

// What a clean run of the job leaves.
std::map<std::string, std::string> finishedfiles(const job& j) {
  scratch s;
  laydown(s, j);
  EXPECT_EQ(s(j.tool, j.args).status, 0);
  return s.files();
}

// Where a signal lands in a writing run, as the one handler sees it: while
// the unfinished file is being made (held until the open returns), while
// it is written, and as it is renamed into place (the rename done, the
// handler not yet told).
enum class moment { creating, writing, renaming };

struct signalcase {
  job j;
  int sig;
  const char* signame;
  moment when;
};
void PrintTo(const signalcase& c, std::ostream* os) { *os << c.j.tool << " " << c.signame; }

std::vector<signalcase> signalcases() {
  struct landing {
    int sig;
    const char* name;
    moment when;
  };
  // SIGPIPE where a writer meets it, on a write; the others end a run by
  // default as well, and all go through the same handler.
  const landing landings[] = {
      {SIGINT, "INT", moment::creating}, {SIGPIPE, "PIPE", moment::writing}, {SIGTERM, "TERM", moment::renaming}};
  std::vector<signalcase> cs;
  for (const job& j : jobs())
    for (const landing& l : landings) cs.push_back({j, l.sig, l.name, l.when});
  return cs;
}

class HostileSignal : public testing::TestWithParam<signalcase> {};

std::vector<std::string_view> tracelines(const std::string& trace) {
  std::vector<std::string_view> lines;
  for (auto r : std::views::split(trace, '\n')) lines.emplace_back(r.begin(), r.end());
  return lines;
}

// The system call a moment names in a trace of the run, as strace counts
// calls of that name (0 when the trace has none): the open that makes the
// run's first unfinished file, the first write to it, or the first rename
// after it; and the output that file, or that rename, makes.
struct callpoint {
  std::string call;
  int k = 0;
  std::string output;
};
callpoint callat(const std::string& trace, moment when) {
  callpoint at{when == moment::creating ? "openat" : when == moment::writing ? "write" : "renameat"};
  constexpr std::string_view marker = ".unfinished-";
  int k = 0;
  std::string fd;
  for (std::string_view line : tracelines(trace)) {
    const bool ofcall = line.starts_with(at.call + "(");
    k += ofcall;
    if (fd.empty()) {
      const auto mark = line.find(marker);
      if (!line.starts_with("openat(") || mark == std::string_view::npos ||
          line.find("O_EXCL") == std::string_view::npos)
        continue;
      fd = std::string(line.substr(line.rfind("= ") + 2));
      const auto quote = line.rfind('"', mark);
      at.output = std::string(line.substr(quote + 1, mark - quote - 1));
      if (when == moment::creating) return at.k = k, at;
    } else if (ofcall && when == moment::renaming) {
      // The output this rename puts in place: a tool with two outputs (a
      // sheet and its atlas) renames the later one first.
      const auto close = line.rfind('"'), open = line.rfind('"', close - 1);
      at.output = std::string(line.substr(open + 1, close - open - 1));
      return at.k = k, at;
    } else if (ofcall && line.starts_with("write(" + fd + ",")) {
      return at.k = k, at;
    }
  }
  return at;
}

// strace raises the signal as the tool enters the chosen call: the run
// ends by that signal, the output is the older one or the finished one,
// and no unfinished file is left.
TEST_P(HostileSignal, EndsByItAndLeavesNoUnfinishedFile) {
  const signalcase& c = GetParam();
  const std::string strace = onpath("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed (deps/debian-packages lists it)";
  const auto finished = finishedfiles(c.j);
  callpoint at;
  {
    scratch s, t;
    laydown(s, c.j);
    s.put(c.j.output, "an output from before");
    run r = s(c.j.tool, c.j.args, {.wrapper = {strace, "-qq", "-o", (t / "trace").string()}});
    ASSERT_EQ(r.status, 0) << r.err;
    at = callat(t.get("trace"), c.when);
    ASSERT_GT(at.k, 0) << "the trace shows no " << at.call << " at that moment";
  }
  scratch s;
  laydown(s, c.j);
  s.put(c.j.output, "an output from before");
  const auto before = s.files();
  const std::string inject = "inject=" + at.call + ":signal=" + c.signame + ":when=" + std::to_string(at.k);
  run r = s(c.j.tool, c.j.args, {.wrapper = {strace, "-qq", "-o", "/dev/null", "-e", inject}});
  EXPECT_EQ(r.signal, c.sig) << "status " << r.status << ": " << r.err;
  EXPECT_FALSE(unfinishedleft(s));
  for (const auto& [name, bytes] : s.files()) {
    const bool older = before.count(name) && before.at(name) == bytes;
    const bool whole = finished.count(name) && finished.at(name) == bytes;
    EXPECT_TRUE(older || whole) << name << " is neither the older file nor the finished one";
  }
  // Held while the file was made, the signal leaves that output as it was;
  // met at the rename, after it.
  if (c.when == moment::creating) EXPECT_EQ(s.files().count(at.output), before.count(at.output)) << at.output;
  if (c.when == moment::creating && before.count(at.output)) EXPECT_EQ(s.get(at.output), before.at(at.output));
  if (c.when == moment::renaming) EXPECT_EQ(s.get(at.output), finished.at(at.output)) << at.output;
}

INSTANTIATE_TEST_SUITE_P(Tools, HostileSignal, testing::ValuesIn(signalcases()),
                         [](const testing::TestParamInfo<signalcase>& i) {
                           return i.param.j.tool + "_" + i.param.signame;
                         });

class HostileOutput : public testing::TestWithParam<job> {};

TEST_P(HostileOutput, EverySignalGridkit7ListsIsCaught) {
  // The signals above stand for the rest, which share their handler: each
  // of the signals gridkit(7) lists is given one before the output is made.
  const job& j = GetParam();
  const std::string strace = onpath("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed (deps/debian-packages lists it)";
  scratch s, t;
  laydown(s, j);
  run r =
      s(j.tool, j.args, {.wrapper = {strace, "-qq", "-e", "trace=rt_sigaction,openat", "-o", (t / "trace").string()}});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string trace = t.get("trace");
  const auto made = trace.find(".unfinished-");
  ASSERT_NE(made, std::string::npos);
  for (const char* sig : {"SIGHUP", "SIGINT", "SIGQUIT", "SIGPIPE", "SIGALRM", "SIGTERM", "SIGUSR1", "SIGUSR2",
                          "SIGXCPU", "SIGXFSZ", "SIGVTALRM", "SIGPROF", "SIGIO", "SIGSTKFLT", "SIGPWR"}) {
    const auto at = trace.find("rt_sigaction(" + std::string(sig) + ", {sa_handler=0x");
    EXPECT_LT(at, made) << sig << " has no handler when the unfinished file is made";
  }
}

TEST_P(HostileOutput, AnotherUserNeverReadsAnUnfinishedFile) {
  // nobody watches the folder and opens every unfinished file the moment it
  // appears, while the tool is held at its first write (strace delays it):
  // neither a new output's nor a private one's replacement may be opened,
  // and each gets its final bits only once complete.
  const job& j = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to watch as the user nobody";
  const std::string strace = onpath("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed (deps/debian-packages lists it)";
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "a private output replaced" : "a new output");
    scratch s;
    fs::permissions(s.dir(), fs::perms(0755));
    laydown(s, j);
    if (older) s.put(j.output, "a private output"), fs::permissions(s / j.output, fs::perms(0600));
    int ready[2], found[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(found), 0);
    const pid_t watcher = fork();
    if (watcher == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
      const int in = inotify_init();
      if (in < 0 || inotify_add_watch(in, s.dir().c_str(), IN_CREATE) < 0) _exit(1);
      (void)!write(ready[1], "r", 1);
      alignas(inotify_event) char buf[4096];
      for (;;) {
        const ssize_t n = read(in, buf, sizeof buf);
        if (n <= 0) _exit(0);
        for (ssize_t at = 0; at < n;) {
          const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
          const bool unfinished = e->len > 0 && std::string_view(e->name).find(".unfinished-") != std::string::npos;
          const int fd = unfinished ? open((s.dir() / e->name).c_str(), O_RDONLY) : -1;
          (void)!write(found[1], fd >= 0 ? "o" : unfinished ? "x" : "", unfinished ? 1 : 0);
          if (fd >= 0) close(fd);
          at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
      }
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    const runopts held{.umask = 022,
                       .wrapper = {strace, "-qq", "-o", "/dev/null", "-e", "inject=write:delay_enter=20000"}};
    for (int round = 0; round < 2; ++round) ASSERT_EQ(s(j.tool, j.args, held).status, 0);
    EXPECT_EQ(fs::status(s / j.output).permissions(), fs::perms(older || j.field ? 0600 : 0644));
    kill(watcher, SIGKILL);
    waitpid(watcher, nullptr, 0);
    close(found[1]);
    int opened = 0, refused = 0;
    while (read(found[0], &c, 1) == 1) ++(c == 'o' ? opened : refused);
    EXPECT_EQ(opened, 0) << "nobody opened an unfinished file " << opened << " times";
    EXPECT_GE(refused, 2) << "the watcher saw no unfinished file";
    close(found[0]), close(ready[0]), close(ready[1]);
  }
}

TEST_P(HostileOutput, AReplacedOutputKeepsItsACLAndAttributes) {
  const job& j = GetParam();
  const std::string setfacl = onpath("setfacl"), getfacl = onpath("getfacl"), setfattr = onpath("setfattr"),
                    getfattr = onpath("getfattr");
  if (setfacl.empty() || setfattr.empty())
    GTEST_SKIP() << "setfacl or setfattr is not installed (deps/debian-packages lists acl and attr)";
  scratch s;
  laydown(s, j);
  s.put(j.output, "an older output");
  const std::string out = (s / j.output).string();
  if (std::system((setfacl + " -m u:nobody:rw,g::r,o::- " + out).c_str()) != 0 ||
      std::system((setfattr + " -n user.gridkit -v kept " + out).c_str()) != 0)
    GTEST_SKIP() << "the test folder's file system refuses ACLs or user attributes";
  const auto shown = [&] {
    const std::string list = (s / "shown").string();
    EXPECT_EQ(std::system((getfacl + " -cp " + out + " > " + list + " 2>&1 && " + getfattr + " -d " + out +
                           " 2>&1 | tail -n +2 >> " + list)
                              .c_str()),
              0);
    const std::string text = readfile(list);
    fs::remove(list);
    return text;
  };
  const std::string before = shown();
  const auto mode = fs::status(out).permissions();
  run r = s(j.tool, j.args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(s.get(j.output), "an older output");
  EXPECT_EQ(shown(), before);
  EXPECT_EQ(fs::status(out).permissions(), mode);
}

TEST_P(HostileOutput, AFIFOAtTheNameNeverBlocks) {
  // A field refuses it at once; any other output replaces it.
  const job& j = GetParam();
  scratch s;
  laydown(s, j);
  ASSERT_EQ(mkfifo((s / j.output).c_str(), 0644), 0);
  run r = s(j.tool, j.args);
  EXPECT_LT(r.seconds, 5.0);
  if (j.field) {
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.ends_with(because(j.createmsg, "a FIFO or socket, not a file"))) << r.err;
    EXPECT_TRUE(fs::is_fifo(s / j.output));
    EXPECT_FALSE(unfinishedleft(s));
  } else {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(s / j.output)));
  }
}

TEST_P(HostileOutput, InASharedStickyFolderAnotherOwnersFileIsWrittenInPlace) {
  // nobody may not rename over root's file in a sticky folder, but may write
  // it: the output is written where it stands, and stays root's.
  const job& j = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as a second user";
  const auto finished = finishedfiles(j);
  scratch s;
  fs::permissions(s.dir(), fs::perms(01777));
  laydown(s, j);
  s.put(j.output, std::string(5000, 'o'));
  fs::permissions(s / j.output, fs::perms(0666));
  run r = s(j.tool, j.args, {.asnobody = true});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string want = finished.at(j.output);
  if (j.field) want += std::string(5000 - 4096, 'o');  // a field keeps its tail
  EXPECT_EQ(s.get(j.output), want);
  struct stat st;
  ASSERT_EQ(stat((s / j.output).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_FALSE(unfinishedleft(s));
}

INSTANTIATE_TEST_SUITE_P(Tools, HostileOutput, testing::ValuesIn(jobs()),
                         [](const testing::TestParamInfo<job>& i) { return i.param.tool; });

// Runs what in a child as the user nobody; true when it returned true.
template <class F>
bool asnobody(F what) {
  const pid_t pid = fork();
  if (pid == 0) _exit(setgid(65534) == 0 && setuid(65534) == 0 && what() ? 0 : 1);
  int ws = 0;
  return waitpid(pid, &ws, 0) == pid && WIFEXITED(ws) && WEXITSTATUS(ws) == 0;
}

// Sets fs.protected_symlinks for the life of the object, and puts it back.
class protectedsymlinks {
 public:
  static constexpr char knob[] = "/proc/sys/fs/protected_symlinks";
  explicit protectedsymlinks(char value) : was_(readfile(knob)) { set_ = put(value); }
  ~protectedsymlinks() {
    if (set_ && !was_.empty()) put(was_[0]);
  }
  bool set() const { return set_; }

 private:
  static bool put(char value) {
    const int fd = open(knob, O_WRONLY);
    const bool ok = fd >= 0 && write(fd, &value, 1) == 1;
    if (fd >= 0) close(fd);
    return ok && readfile(knob).starts_with(value);
  }
  std::string was_;
  bool set_ = false;
};

// A field's name in a shared folder, made a link by someone: whose, in
// whose folder, and to a file that exists or not.
struct plantcase {
  std::string title;
  unsigned folderbits;
  bool nobodysfolder, nobodyslink, dangling;
  bool followed;
  bool throughown = false;  // the field is root's own link, elsewhere, to the shared name
};

TEST(HostileFields, AnotherUsersLinkInASharedFolderIsNotFollowed) {
  // The kernel's rule, whatever the system sets: in a sticky folder anyone
  // may write, a link is followed only when the user or the folder's owner
  // made it. Root runs each writer of fields on nobody's ab.fld, which
  // names root's private file (or a file not there yet) in a folder of
  // root's alone.
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to plant links as the user nobody";
  const plantcase cases[] = {
      {"nobody's link in root's sticky folder", 01777, false, true, false, false},
      {"nobody's dangling link in root's sticky folder", 01777, false, true, true, false},
      {"nobody's link in nobody's sticky folder", 01777, true, true, false, true},
      {"root's own link in root's sticky folder", 01777, false, false, false, true},
      {"root's own dangling link in root's sticky folder", 01777, false, false, true, true},
      {"nobody's link in a folder anyone may write, not sticky", 0777, false, true, false, true},
      {"root's own link to nobody's link in root's sticky folder", 01777, false, true, false, false, true},
  };
  const std::string reason = "another user's link in a shared folder, not followed";
  const std::string older = std::string(4096, 's') + "tail";
  bool settable = true;
  for (const char setting : {'0', '1'}) {
    protectedsymlinks knob(setting);
    settable = settable && knob.set();
    SCOPED_TRACE(std::string("fs.protected_symlinks ") + (knob.set() ? setting : '?'));
    for (const job& j : jobs()) {
      if (!j.field) continue;
      const auto finished = finishedfiles(j).at(j.output);
      for (const plantcase& c : cases) {
        SCOPED_TRACE(j.tool + ", " + c.title);
        scratch s;
        fs::permissions(s.dir(), fs::perms(0755));
        fs::create_directory(s / "private");
        fs::permissions(s / "private", fs::perms(0700));
        if (!c.dangling) s.put("private/secret", older), fs::permissions(s / "private/secret", fs::perms(0600));
        const fs::path shared = s / "shared", link = shared / j.output, target = s / "private/secret";
        const fs::path home = c.throughown ? s / "home" : shared;
        fs::create_directory(shared);
        fs::create_directories(home);
        for (const auto& [name, bytes] : j.files) writefile(home / name, bytes);
        if (c.throughown) fs::create_symlink(link, home / j.output);
        if (c.nobodysfolder) ASSERT_EQ(chown(shared.c_str(), 65534, 65534), 0);
        fs::permissions(shared, fs::perms(c.folderbits));
        if (c.nobodyslink)
          ASSERT_TRUE(asnobody([&] { return symlink(target.c_str(), link.c_str()) == 0; }));
        else
          fs::create_symlink(target, link);

        run r = runtool(j.tool, j.args, home);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_FALSE(unfinishedleft(s));
        if (c.followed) {
          EXPECT_EQ(r.status, 0) << r.err;
          EXPECT_EQ(readfile(target), finished + (c.dangling ? "" : "tail"));
          continue;
        }
        const std::string line = j.createmsg.find("{}") != std::string::npos
                                     ? because(j.createmsg, reason)
                                     : j.createmsg.substr(0, j.createmsg.size() - 1) + ": " + reason + "\n";
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, line);
        EXPECT_EQ(fs::exists(target), !c.dangling);
        if (!c.dangling) EXPECT_EQ(readfile(target), older);
      }
    }
  }
  if (!settable) GTEST_SKIP() << "fs.protected_symlinks cannot be set here; only the system's setting was tried";
}

// The sanitizers reserve more address space than any limit allows: the
// instrumented build has no such test.
#if !defined(__SANITIZE_ADDRESS__)
TEST(HostileMaps, UnderAMemoryLimitTmx2fldSaysOutOfMemoryWhoeverRanOut) {
  // A map of 7 MiB, most of it one long value that the parser itself must
  // hold, read under address-space limits from too little for the map to
  // a little more than enough: every run writes the field or ends with the
  // one line its man page gives, whether expat, the JSON reader or the
  // tool's own allocation ran out.
  if (!GRIDKIT_TILED) GTEST_SKIP() << "tmx2fld is not built";
  const std::string longvalue(7 << 20, 'a');
  std::string gids = "1";
  for (std::size_t i = 1; i < 4096; ++i) gids += ",1";
  const std::pair<const char*, std::string> maps[] = {
      {"m.tmx", "<map width=\"64\" height=\"64\" note=\"" + longvalue +
                    "\"><tileset firstgid=\"1\" source=\"terrain.tsx\"/><layer><data encoding=\"csv\">" + gids +
                    "</data></layer></map>"},
      {"m.tmj", "{\"type\":\"map\",\"width\":64,\"height\":64,\"note\":\"" + longvalue +
                    "\",\"tilesets\":[{\"firstgid\":1}],\"layers\":[{\"type\":\"tilelayer\",\"data\":[" + gids +
                    "]}]}"},
  };
  for (const auto& [name, text] : maps) {
    SCOPED_TRACE(name);
    scratch s;
    s.put(name, text);
    int written = 0, refused = 0;
    for (long mib = 8; mib <= 48; mib += 2) {
      SCOPED_TRACE(std::to_string(mib) + " MiB");
      fs::remove(s / "m.fld");
      run r = s("tmx2fld", {name}, {.addresslimit = mib << 20});
      if (r.status == 0) {
        ++written;
        EXPECT_EQ(s.get("m.fld"), std::string(4096, '\0'));
      } else {
        ++refused;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Out of memory\n");
        EXPECT_FALSE(s.has("m.fld"));
      }
    }
    EXPECT_GT(written, 0) << "no limit let the map through";
    EXPECT_GT(refused, 0) << "no limit was too small for the map";
  }
}
#endif

TEST(HostileFields, AFullFileSystemLeavesTheOlderFieldByteForByte) {
  // A real full disk: a small tmpfs, filled up. Only root can mount one; the
  // file-size limit of the suite above stands in for it elsewhere.
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to mount a small tmpfs";
  std::vector<job> fieldjobs;
  for (const job& j : jobs())
    if (j.field) fieldjobs.push_back(j);
  for (const job& j : fieldjobs) {
    SCOPED_TRACE(j.tool);
    scratch s;
    fs::create_directory(s / "disk");
    ASSERT_EQ(mount("tmpfs", (s / "disk").c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    for (const auto& [name, bytes] : j.files) s.put("disk/" + name, bytes);
    const std::string older = std::string(4096, 'o') + "tail";
    s.put("disk/" + j.output, older);
    // Fill what is left.
    {
      const int fd = open((s / "disk/filler").c_str(), O_WRONLY | O_CREAT, 0600);
      static const char block[1024] = {};
      while (write(fd, block, sizeof block) > 0) {
      }
      close(fd);
    }
    run r = runtool(j.tool, j.args, s / "disk");
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_EQ(s.get("disk/ab.fld"), older);
    bool left = false;
    for (const auto& e : fs::directory_iterator(s / "disk"))
      left = left || e.path().string().find(".unfinished-") != std::string::npos;
    EXPECT_FALSE(left);
    umount((s / "disk").c_str());
  }
}

}  // namespace

namespace {

// A library header with count records, every end offset 0: records of no
// bytes, each skipped, at 4 bytes a record of file.
std::string emptyrecords(std::uint32_t count) {
  return "TLBR" + le32(12 + 4 * count) + le32(count) + std::string(4 * std::size_t{count}, '\0');
}

TEST(HostileLibview, ManyRecordsCostLittleMoreThanThePage) {
  if (!GRIDKIT_WEB) GTEST_SKIP() << "libview is not built";
  scratch s;
  // A child's peak counts what this process held when it forked (some 18
  // MB, its tables' expected pictures among them), so the library is large
  // enough for the page to stand well above that: 4 million records, 7
  // bytes each in the page's table.
  constexpr std::uint32_t records = 4000000;
  s.put("ab.tlb", emptyrecords(records));
  // A page of 37 MB and a log of 4 million lines: on a loaded machine, under
  // the sanitizers, that takes longer than a tool's usual bound.
  runopts opts;
  opts.seconds = 120;
  run r = s("libview", {"ab"}, opts);
  EXPECT_EQ(r.status, 0) << r.err.substr(r.err.size() - std::min<std::size_t>(r.err.size(), 200));
  // 9 and a third bytes a record in base64; libview writes the table as it
  // reads the records and holds neither it nor the page.
  const auto page = fs::file_size(s / "ab-tlb.html");
  EXPECT_GT(page, records * 28.0 / 3);
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(r.peak_kib * 1024, static_cast<long>(page) * 2 / 3) << "libview held its page or its table in memory";
#endif
}

TEST(HostileLibview, AHugeSparseLibraryEndsWithOneLine) {
  // Sparse libraries that claim many records, one line and status 1 each,
  // never a signal, nothing written:
  // - 134 million records promise a page far too large: refused by the
  //   header's count before the table is read, also under a memory limit
  //   that the table would pass;
  // - 20 million records pass the count, but not a memory limit that their
  //   table cannot be held in.
  if (!GRIDKIT_WEB) GTEST_SKIP() << "libview is not built";
  struct sparse {
    std::uint32_t count;
    long addresslimit;  // 0 for none
    const char* last;
  };
  const sparse cases[] = {
      {0x7FFFFF0, 192L << 20,
       "ab.tlb: 134217712 bitmaps make a page over 256 MiB; libview shows libraries of up to 65535\n"},
      {0x7FFFFF0, 0, "ab.tlb: 134217712 bitmaps make a page over 256 MiB; libview shows libraries of up to 65535\n"},
      {20000000, 48L << 20, "Out of memory\n"},
  };
  for (const sparse& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " records, limit " + std::to_string(c.addresslimit));
#if defined(__SANITIZE_ADDRESS__)
    if (c.addresslimit != 0) continue;  // the sanitizers reserve more address space than any limit allows
#endif
    scratch s;
    const std::uint32_t length = 0x20000000;
    s.put("ab.tlb", "TLBR" + le32(length) + le32(c.count));
    ASSERT_EQ(truncate((s / "ab.tlb").c_str(), length), 0);
    runopts opts;
    if (c.addresslimit != 0) opts.addresslimit = c.addresslimit;
    run r = s("libview", {"ab"}, opts);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    const std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    EXPECT_EQ(last, c.last);
    EXPECT_FALSE(s.has("ab-tlb.html"));
  }
}

}  // namespace
