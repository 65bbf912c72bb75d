// Every tool against inputs it cannot open and outputs it cannot make or
// fill, on a disk that fills up, killed halfway, and next to another run:
// each ends with its message and status, an older output stays exactly as it
// was, and no partial file ever stands under an output's name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <thread>

#include "harness.h"
#include "libfixture.h"
#include "renderfixture.h"

using namespace gktest;

namespace {

// A tool's normal job, its inputs in the order it opens them, and its output.
struct job {
  std::string tool;
  std::vector<std::string> args;
  std::map<std::string, std::string> files;
  std::vector<std::pair<std::string, std::string>> inputs;  // file, message when it cannot be opened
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
       .inputs = {{"p.bmp", "Failed to open picture p.bmp\n"}},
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
                   .inputs = {{"terrain.dat", "Failed to open tile file\n"}, {"ab.fld", "Failed to open field file\n"}},
                   .output = "ab.tmx",
                   .createmsg = "Failed to create ab.tmx: {}\n",
                   .fullmsg = "Failed to write terrain.png: {}\n",
                   .others = {"terrain.png", "terrain.tsx"}});
    all.push_back({.tool = "tmx2fld",
                   .args = {"ab"},
                   .files = {{"ab.tmx", csvmap(fld)}},
                   .inputs = {{"ab.tmx", "Failed to open map file\n"}},
                   .output = "ab.fld",
                   .createmsg = "Failed to create field file ab.fld: {}\n",
                   .fullmsg = "Failed to write field file ab.fld: {}\n",
                   .field = true});
  }
  if (GRIDKIT_WEB) {
    all.push_back({.tool = "gridview",
                   .args = {"ab"},
                   .files = {{"terrain.dat", tilesfile}, {"ab.fld", fld}},
                   .inputs = {{"terrain.dat", "Failed to open tile file\n"}, {"ab.fld", "Failed to open field file\n"}},
                   .output = "ab.html",
                   .createmsg = "Failed to create ab.html: {}\n",
                   .fullmsg = "Failed to write ab.html: {}\n"});
    all.push_back({.tool = "libview",
                   .args = {"ab"},
                   .files = {{"ab.tlb", lib}},
                   .inputs = {{"ab.tlb", "Failed to open .TLB file\n"}},
                   .output = "ab-tlb.html",
                   .createmsg = "Failed to create ab-tlb.html: {}\n",
                   .fullmsg = "Failed to write ab-tlb.html: {}\n"});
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
    for (const auto& [file, msg] : j.inputs) {
      cs.push_back({j.tool + " " + file + " missing", j, file, breakage::missing, msg, msg, 1});
      cs.push_back({j.tool + " " + file + " a directory", j, file, breakage::directory, msg, msg, 1});
      cs.push_back({j.tool + " " + file + " a FIFO with no writer", j, file, breakage::fifo, msg, msg, 1});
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
      {"packlib", {"ab", "none/p.bmp"}, "Failed to open picture none/p.bmp\n"},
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
  EXPECT_NE(("\n" + r.err).find("\n" + because(j.createmsg, "Permission denied")), std::string::npos) << r.err;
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
