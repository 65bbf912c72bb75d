// SPDX-License-Identifier: MIT
// gridbench: times every tool as a whole process against two limits run in
// the same loop: `cat` (or `cp -r`) of the same bytes into new files, and the
// job's I/O twin, a static program that reads the same inputs and writes the
// same number of bytes to as many new files, renaming where the tool does,
// and computes nothing; the twin runs two ways (whole blocks, and 64 KiB
// pieces through one buffer) and the faster of the two is the limit.
//   gridbench [--record | --against OTHERBIN] FIGURES BINDIR DATADIR WORKDIR [PAIRS [MATCH]]
// MATCH keeps only the jobs whose name contains it.
// Prints per job, as a row of the table in FIGURES (docs/performance.md),
// the median times and the medians of the run-by-run ratios, the
// instruction count under callgrind in a fixed, small environment, and the
// range of peak memory over a few runs. Every run's exit status is checked:
// a run that fails ends the bench with its command (status 1). A kit tool's
// count more than 10 % over the one recorded in FIGURES, which no machine
// changes, ends it with status 2 once every job is measured; times are
// only reported, since they move with the machine and its load. With
// --record, the measured jobs' rows replace theirs in FIGURES (new jobs'
// rows are added at its end), and nothing fails. With --against, each kit
// tool's job only runs paired with the same tool of another build
// (OTHERBIN), the way a change made for speed is judged.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tlbrwrite.h"

#if GRIDKIT_TILED
#include <sodium.h>
#include <zlib.h>
#endif

namespace fs = std::filesystem;
extern char** environ;

namespace {

using argv_t = std::vector<std::string>;

std::string commandline(const argv_t& argv, const fs::path& dir) {
  std::string s = "(in " + dir.string() + ")";
  for (const auto& a : argv) s += " " + a;
  return s;
}

// Runs argv in dir with stdout to outfile (or /dev/null) and stderr to
// /dev/null; returns the seconds it took. A run that does not end with
// the status expected (0 but for a usage line's 1) ends the bench.
double spawn(const argv_t& argv, const fs::path& dir, const std::string& outfile = "", int expect = 0,
             char* const* env = environ) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  const std::string out = outfile.empty() ? "/dev/null" : (dir / outfile).string();
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  pid_t pid;
  const auto t0 = std::chrono::steady_clock::now();
  if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), env) != 0) {
    std::fprintf(stderr, "gridbench: cannot start %s\n", args[0]);
    std::exit(1);
  }
  int status = 0;
  const pid_t waited = waitpid(pid, &status, 0);
  const auto t1 = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&fa);
  if (waited != pid || !WIFEXITED(status) || WEXITSTATUS(status) != expect) {
    std::fprintf(stderr, "gridbench: this run failed (%s %d): %s\n",
                 waited == pid && WIFSIGNALED(status) ? "signal" : "status",
                 waited != pid         ? -1
                 : WIFSIGNALED(status) ? WTERMSIG(status)
                                       : WEXITSTATUS(status),
                 commandline(argv, dir).c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(t1 - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string readall(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// The environment of a counted run: the same few variables, whatever the
// caller's. A static program's C library reads every variable at start-up
// against its list of settings, about 500 instructions each, so the
// caller's environment would move the counts from one shell to the next.
// The Tiled jobs need the kit's tools on the PATH and a home with the
// extension.
char* const* countedenvironment(const std::string& bin, const std::string& home) {
  static std::vector<std::string> kept;
  static std::vector<char*> env;
  kept = {"PATH=" + bin + ":/usr/bin:/bin", "HOME=" + home, "QT_QPA_PLATFORM=offscreen"};
  env.clear();
  for (auto& k : kept) env.push_back(k.data());
  env.push_back(nullptr);
  return env.data();
}

// Instructions of one run under callgrind, from its summary line, in the
// counted environment.
long long instructions(const argv_t& argv, const fs::path& dir, int expect, char* const* env) {
  argv_t vg = {"/usr/bin/valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
               "--log-file=" + (dir / "callgrind.log").string()};
  vg.insert(vg.end(), argv.begin(), argv.end());
  if (!fs::exists(vg[0])) return -1;
  spawn(vg, dir, "", expect, env);
  const std::string log = readall(dir / "callgrind.log");
  fs::remove(dir / "callgrind.log");
  const auto at = log.find("Collected : ");
  return at == std::string::npos ? -1 : std::atoll(log.c_str() + at + 12);
}

struct job {
  std::string name;
  argv_t tool;         // argv, run in dir
  argv_t cat;          // cat or cp -r of the same bytes
  std::string catout;  // cat's stdout file, "" for none
  argv_t twin;         // the I/O twin, whole blocks
  fs::path dir;
  std::function<void()> reset;  // before every run, outside the timing: remove outputs
  int expect = 0;               // the exit status of every side
};

// The same twin in 64 KiB pieces; none where the limit is no iotwin.
argv_t streamtwin(const job& j) {
  if (j.twin.empty() || fs::path(j.twin[0]).filename() != "iotwin") return {};
  argv_t t = j.twin;
  t.insert(t.begin() + 1, "--stream");
  return t;
}

// Runs one side of a round from a clean folder: the tool, cat, or a twin.
double timed(const job& j, int side, const argv_t& stream) {
  j.reset();
  if (side == 0) return spawn(j.tool, j.dir, "", j.expect);
  if (side == 1) return spawn(j.cat, j.dir, j.catout, j.expect);
  return spawn(side == 2 ? j.twin : stream, j.dir, "", j.expect);
}

// The job's resident peak in KiB, over a few runs: it moves a little with
// address-space layout, so it is given as a range.
std::pair<long, long> peakrange(const job& j, const std::string& peakrun) {
  long lo = 0, hi = 0;
  for (int k = 0; k < 5; ++k) {
    j.reset();
    const fs::path peakfile = j.dir / "peak.txt";
    argv_t viapeak = {peakrun, peakfile.string()};
    viapeak.insert(viapeak.end(), j.tool.begin(), j.tool.end());
    spawn(viapeak, j.dir);
    const long rss = std::atol(readall(peakfile).c_str());
    fs::remove(peakfile);
    lo = k == 0 ? rss : std::min(lo, rss), hi = std::max(hi, rss);
  }
  return {lo, hi};
}

// One job's figures: a row of the table.
struct figures {
  std::string job;
  double tool = 0, cat = 0, twin = 0, vscat = 0, vstwin = 0;  // ms, medians
  long long instructions = -1;
  long peaklow = 0, peakhigh = 0;  // KiB
};

constexpr const char* table_head =
    "| job                                |     tool |      cat |     twin |  ×cat | ×twin | instructions |    peak KiB |\n"
    "|------------------------------------|----------|----------|----------|-------|-------|--------------|-------------|\n";

std::string rowof(const figures& f) {
  char peak[32], line[512];
  std::snprintf(peak, sizeof peak, "%ld-%ld", f.peaklow, f.peakhigh);
  std::snprintf(line, sizeof line, "| %-34s | %8.3f | %8.3f | %8.3f | %5.2f | %5.2f | %12lld | %11s |",
                f.job.c_str(), f.tool, f.cat, f.twin, f.vscat, f.vstwin, f.instructions, peak);
  return line;
}

figures measure(const job& j, int rounds, const std::string& peakrun, char* const* env) {
  const argv_t stream = streamtwin(j);
  const int sides = stream.empty() ? 3 : 4;
  std::vector<double> t[3], vscat, vstwin;
  timed(j, 0, stream);  // warm the caches once
  for (int i = 0; i < rounds; ++i) {
    double got[4];
    for (int k = 0; k < sides; ++k) {  // each side leads in turn
      const int side = (i + k) % sides;
      got[side] = timed(j, side, stream);
    }
    const double twin = sides == 4 ? std::min(got[2], got[3]) : got[2];
    t[0].push_back(got[0]), t[1].push_back(got[1]), t[2].push_back(twin);
    vscat.push_back(got[0] / got[1]), vstwin.push_back(got[0] / twin);
  }
  const auto [lo, hi] = peakrange(j, peakrun);
  j.reset();
  const long long ins = instructions(j.tool, j.dir, j.expect, env);
  j.reset();
  return {j.name, median(t[0]) * 1e3, median(t[1]) * 1e3, median(t[2]) * 1e3, median(vscat), median(vstwin), ins,
          lo, hi};
}

// Two builds' tool paired: each round runs this build's and the other's,
// each leading in turn, from a clean folder. Prints the medians, the median
// of the round-by-round ratios (this / other) and the range of their middle
// half. Two builds of the same source show the noise a change must pass.
double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

void pairjob(const job& j, const fs::path& other, int rounds) {
  argv_t theirs = j.tool;
  theirs[0] = (other / fs::path(j.tool[0]).filename()).string();
  std::vector<double> mine, their, ratio;
  j.reset(), spawn(j.tool, j.dir, "", j.expect), j.reset(), spawn(theirs, j.dir, "", j.expect);  // warm
  for (int i = 0; i < rounds; ++i) {
    double t[2];
    for (int k = 0; k < 2; ++k) {
      const int side = (i + k) % 2;
      j.reset();
      t[side] = spawn(side == 0 ? j.tool : theirs, j.dir, "", j.expect);
    }
    mine.push_back(t[0]), their.push_back(t[1]), ratio.push_back(t[0] / t[1]);
  }
  std::printf("| %-34s | %8.3f | %8.3f | %6.3f | %6.3f-%-6.3f |\n", j.name.c_str(), median(mine) * 1e3,
              median(their) * 1e3, median(ratio), quantile(ratio, 0.25), quantile(ratio, 0.75));
  std::fflush(stdout);
}

// The figures file: its lines, where its one table's rows are, and the
// instructions each row records.
struct recorded {
  std::vector<std::string> lines;
  std::size_t first = 0, end = 0;  // the rows, after the head and its rule
  std::map<std::string, long long> instructions;
};

std::vector<std::string> cellsof(const std::string& row) {
  std::vector<std::string> cells;
  if (!row.starts_with("|")) return cells;
  std::stringstream in(row.substr(1));
  for (std::string c; std::getline(in, c, '|');) {
    const auto a = c.find_first_not_of(' '), b = c.find_last_not_of(' ');
    cells.push_back(a == std::string::npos ? "" : c.substr(a, b - a + 1));
  }
  return cells;
}

recorded readfigures(const fs::path& file) {
  recorded r;
  std::stringstream in(readall(file));
  for (std::string l; std::getline(in, l);) r.lines.push_back(l);
  const std::string head = std::string(table_head).substr(0, std::string(table_head).find('\n'));
  std::size_t at = 0;
  while (at < r.lines.size() && cellsof(r.lines[at]) != cellsof(head)) ++at;
  if (at == r.lines.size()) {
    std::fprintf(stderr, "gridbench: %s holds no table of figures (its head: %s)\n", file.c_str(), head.c_str());
    std::exit(1);
  }
  r.first = r.end = at + 2;
  for (; r.end < r.lines.size() && r.lines[r.end].starts_with("|"); ++r.end) {
    const auto cells = cellsof(r.lines[r.end]);
    if (cells.size() >= 7) r.instructions[cells[0]] = std::atoll(cells[6].c_str());
  }
  return r;
}

// The measured rows in place of theirs, new ones at the table's end; the
// file written beside and renamed over, whole.
void record(const fs::path& file, recorded r, const std::vector<figures>& measured) {
  for (const figures& f : measured) {
    std::size_t at = r.first;
    while (at < r.end && cellsof(r.lines[at]).front() != f.job) ++at;
    if (at < r.end) {
      r.lines[at] = rowof(f);
    } else {
      r.lines.insert(r.lines.begin() + static_cast<std::ptrdiff_t>(r.end), rowof(f));
      ++r.end;
    }
  }
  std::string text;
  for (const auto& l : r.lines) text += l + "\n";
  const fs::path part = file.string() + ".new";
  put(part, text);
  fs::rename(part, file);
}

// A kit tool's count against its recorded one: a rise of more than 10 %
// is a regression. Returns the line to print, "" where there is nothing
// to say.
std::string compared(const figures& f, const recorded& r, bool kittool, bool& regressed) {
  const auto was = r.instructions.find(f.job);
  if (was == r.instructions.end()) return f.job + ": no figure recorded (bench/run --record adds it)";
  if (!kittool || was->second <= 0 || f.instructions < 0) return "";
  const double change = 100.0 * (static_cast<double>(f.instructions) / static_cast<double>(was->second) - 1);
  char line[256];
  if (change > 10) {
    regressed = true;
    std::snprintf(line, sizeof line, "REGRESSION: %s: %lld instructions, %+.1f %% on the recorded %lld",
                  f.job.c_str(), f.instructions, change, was->second);
  } else if (change < -10) {
    std::snprintf(line, sizeof line, "%s: %lld instructions, %+.1f %% on the recorded %lld (re-record it)",
                  f.job.c_str(), f.instructions, change, was->second);
  } else {
    return "";
  }
  return line;
}

// A library of n bitmaps of w x h pixels in a repeating pattern.
std::string library(std::size_t n, std::uint16_t w, std::uint16_t h) {
  gridkit::indexedpicture p{w, h, std::vector<std::uint8_t>(std::size_t{w} * h)};
  for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = static_cast<std::uint8_t>((i * 7 + i / w) % 16);
  const std::vector<std::vector<std::uint8_t>> records(n, gridkit::encoderecord(p));
  const auto bytes = gridkit::encodelibrary(records);
  return {bytes.begin(), bytes.end()};
}

// A library of n records, every k-th a bitmap of 16 x 1 and the rest empty:
// a library holds at most 65 535 bytes of records, so the most records it
// can have are mostly empty.
std::string sparselibrary(std::size_t n, std::size_t k) {
  gridkit::indexedpicture p{16, 1, std::vector<std::uint8_t>(16)};
  for (std::size_t i = 0; i < 16; ++i) p.pixels[i] = static_cast<std::uint8_t>(i * 5 % 16);
  std::vector<std::vector<std::uint8_t>> records(n);
  for (std::size_t i = 0; i < n; i += k) records[i] = gridkit::encoderecord(p);
  const auto bytes = gridkit::encodelibrary(records);
  return {bytes.begin(), bytes.end()};
}

std::string sized(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 131 + 7);
  return s;
}

struct setup {
  fs::path bin, data, work;
  fs::path helpers;  // the bench's own programs, beside gridbench
  std::string tool(const std::string& t) const { return (bin / t).string(); }
  std::string twin() const { return (helpers / "iotwin").string(); }
  std::string helper(const std::string& h) const { return (helpers / h).string(); }
};

const std::string cat = "/bin/cat", cp = "/bin/cp";
// The libraries peeklib and tilebake run on, up to the most records one holds.
constexpr const char* librarydirs[] = {"lib60x16", "lib240x16", "lib480x16", "lib4000x1", "lib20000", "lib65535"};

// Removes the given paths, and the twin's outputs in the folder of the first.
std::function<void()> removing(std::vector<fs::path> ps) {
  return [ps] {
    for (const auto& p : ps) fs::remove_all(p);
    for (const auto& e : fs::directory_iterator(ps.front().parent_path()))
      if (e.path().filename().string().starts_with("twin-out-")) fs::remove(e.path());
  };
}

// The inputs: the sample data, a random field, an 85-line panel, a long
// text, a short tile file, and libraries up to what 16-bit offsets allow,
// each with its pictures and its baked tiles.
void makeinputs(const setup& s) {
  const fs::path& work = s.work;
  fs::remove_all(work);
  fs::create_directories(work);
  for (const char* f : {"terrain.tlb", "kavro.fon", "zmap.txt"}) fs::copy_file(s.data / f, work / f);
  spawn({s.tool("tilebake")}, work);
  spawn({s.tool("gridrand"), "island", "00"}, work);
  std::string panel, longtext;
  for (int i = 0; i < 85; ++i) panel += "Line " + std::to_string(i) + ": the quick brown fox jumps\n";
  for (int i = 0; i < 100000; ++i) longtext += "a much longer text file than the panel shows\n";
  put(work / "notes.txt", panel);
  put(work / "long.txt", longtext);
  fs::create_directories(work / "short");
  put(work / "short" / "terrain.dat", readall(work / "terrain.dat").substr(0, 1000));
  fs::copy_file(work / "island.fld", work / "short" / "island.fld");
  for (const auto& [dir, bytes] :
       {std::pair{"lib60x16", library(60, 16, 16)}, std::pair{"lib240x16", library(240, 16, 16)},
        std::pair{"lib480x16", library(480, 16, 16)}, std::pair{"lib4000x1", library(4000, 1, 1)},
        std::pair{"lib20000", sparselibrary(20000, 5)}, std::pair{"lib65535", sparselibrary(65535, 17)}}) {
    const fs::path d = work / dir;
    fs::create_directories(d / "copy-src");
    put(d / "lib.tlb", bytes);
    fs::copy_file(d / "lib.tlb", d / "terrain.tlb");
    spawn({s.tool("peeklib"), "lib"}, d);
    for (const auto& e : fs::directory_iterator(d))
      if (e.path().extension() == ".bmp") fs::rename(e.path(), d / "copy-src" / e.path().filename());
    spawn({s.tool("tilebake")}, d);
    fs::rename(d / "terrain.dat", d / "baked.dat");
  }
  // The sample library's pictures, for packlib.
  fs::create_directories(work / "pictures");
  fs::copy_file(work / "terrain.tlb", work / "pictures" / "terrain.tlb");
  spawn({s.tool("peeklib"), "terrain"}, work / "pictures");
  for (const auto& [name, size] : {std::pair{"limit-picture", 524406}, std::pair{"limit-key", 32886},
                                   std::pair{"limit-note", 655478}, std::pair{"limit-field", 4096}})
    put(work / name, sized(static_cast<std::size_t>(size)));
  fs::copy_file(work / "limit-picture", work / "short" / "limit-picture");
  put(work / "limit-dat", sized(fs::file_size(work / "terrain.dat")));
  for (const char* d : librarydirs) put(work / d / "limit-dat", sized(fs::file_size(work / d / "baked.dat")));
}

std::vector<job> renderjobs(const setup& s) {
  const fs::path& w = s.work;
  const std::string twin = s.twin();
  const auto rm = [&](const fs::path& dir) { return removing({dir / "island.bmp", dir / "out"}); };
  return {
      {"gridpic (1024 x 1024)",
       {s.tool("gridpic"), "island"},
       {cat, "limit-picture"},
       "out",
       {twin, "--rename", "terrain.dat", "island.fld", "--", "524406"},
       w,
       rm(w)},
      {"gridpic, 1000-byte tile file",
       {s.tool("gridpic"), "island"},
       {cat, "limit-picture"},
       "out",
       {twin, "--rename", "terrain.dat", "island.fld", "--", "524406"},
       w / "short",
       rm(w / "short")},
      {"gridkey (256 x 256)",
       {s.tool("gridkey"), "island"},
       {cat, "limit-key"},
       "out",
       {twin, "--rename", "island.fld", "--", "32886"},
       w,
       rm(w)},
      {"gridnote (1280 x 1024)",
       {s.tool("gridnote"), "island", "notes.txt"},
       {cat, "limit-note"},
       "out",
       {twin, "--rename", "terrain.dat", "kavro.fon", "notes.txt", "island.fld", "--", "655478"},
       w,
       rm(w)},
      {"gridnote, 100000-line text",
       {s.tool("gridnote"), "island", "long.txt"},
       {cat, "limit-note"},
       "out",
       {twin, "--rename", "terrain.dat", "kavro.fon", "long.txt", "island.fld", "--", "655478"},
       w,
       rm(w)},
      {"gridtext",
       {s.tool("gridtext"), "hello", "GRIDKIT"},
       {cat, "limit-field"},
       "out",
       {twin, "--rename", "zmap.txt", "kavro.fon", "--", "4096"},
       w,
       removing({w / "hello.fld", w / "out"})},
      {"gridrand",
       {s.tool("gridrand"), "isle", "00"},
       {cat, "limit-field"},
       "out",
       {twin, "--rename", "--", "4096"},
       w,
       removing({w / "isle.fld", w / "out"})},
  };
}

// fon2bdf and bdf2fon on the sample font and charfile, each in a folder of
// its own, against cat of its output's bytes and the twin.
std::vector<job> fontjobs(const setup& s) {
  const fs::path to = s.work / "font", back = s.work / "font-back";
  for (const fs::path& d : {to, back}) {
    fs::create_directories(d);
    for (const char* f : {"kavro.fon", "zmap.txt"}) fs::copy_file(s.data / f, d / f, fs::copy_options::overwrite_existing);
  }
  spawn({s.tool("fon2bdf")}, to);
  fs::copy_file(to / "kavro.bdf", back / "kavro.bdf", fs::copy_options::overwrite_existing);
  const std::size_t bdf = fs::file_size(to / "kavro.bdf"), fon = fs::file_size(to / "kavro.fon");
  put(to / "limit", sized(bdf));
  put(back / "limit", sized(fon));
  const std::string twin = s.twin();
  return {
      {"fon2bdf (sample font)",
       {s.tool("fon2bdf")},
       {cat, "limit"},
       "out",
       {twin, "--rename", "kavro.fon", "zmap.txt", "--", std::to_string(bdf)},
       to,
       removing({to / "kavro.bdf", to / "out"})},
      {"bdf2fon (sample font)",
       {s.tool("bdf2fon")},
       {cat, "limit"},
       "out",
       {twin, "--rename", "kavro.bdf", "zmap.txt", "--", std::to_string(fon)},
       back,
       removing({back / "kavro.fon", back / "out"})},
  };
}

std::vector<job> libraryjobs(const setup& s) {
  std::vector<job> jobs;
  const std::string twin = s.twin();
  const auto bake = [&](const std::string& name, const fs::path& dir) {
    jobs.push_back({name,
                    {s.tool("tilebake")},
                    {cat, "limit-dat"},
                    "out",
                    {twin, "--rename", "terrain.tlb", "--", std::to_string(fs::file_size(dir / "limit-dat"))},
                    dir,
                    removing({dir / "terrain.dat", dir / "out"})});
  };
  bake("tilebake (256 tiles)", s.work);
  for (const char* d : librarydirs) {
    const fs::path dir = s.work / d;
    std::vector<fs::path> bmps;
    std::uintmax_t size = 0;
    for (const auto& e : fs::directory_iterator(dir / "copy-src")) {
      bmps.push_back(dir / e.path().filename());
      size = e.file_size();  // all of one size
    }
    bmps.insert(bmps.begin(), dir / "copy-dst");
    jobs.push_back({std::string("peeklib ") + d,
                    {s.tool("peeklib"), "lib"},
                    {cp, "-r", "copy-src", "copy-dst"},
                    "",
                    {twin, "--rename", "lib.tlb", "--", std::to_string(size) + "x" + std::to_string(bmps.size() - 1)},
                    dir,
                    removing(bmps)});
    bake(std::string("tilebake ") + d, dir);
  }
  // packlib: the first 16 and all 256 sample pictures, and 4000 pictures
  // of one pixel each.
  const auto pack = [&](const std::string& name, const fs::path& dir, const std::vector<std::string>& pictures) {
    argv_t tool = {s.tool("packlib"), "packed"}, twinargs = {twin, "--rename"};
    tool.insert(tool.end(), pictures.begin(), pictures.end());
    twinargs.insert(twinargs.end(), pictures.begin(), pictures.end());
    spawn(tool, dir);
    const auto size = fs::file_size(dir / "packed.tlb");
    put(dir / "limit-packed", sized(size));
    twinargs.push_back("--");
    twinargs.push_back(std::to_string(size));
    jobs.push_back(
        {name, tool, {cat, "limit-packed"}, "out", twinargs, dir, removing({dir / "packed.tlb", dir / "out"})});
  };
  std::vector<std::string> sample;
  for (unsigned n = 0; n < 256; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "terr%02X.bmp", n);
    sample.push_back(name);
  }
  pack("packlib, 16 pictures", s.work / "pictures", {sample.begin(), sample.begin() + 16});
  pack("packlib, 256 pictures", s.work / "pictures", sample);
  std::vector<std::string> tiny;
  for (const auto& e : fs::directory_iterator(s.work / "lib4000x1" / "copy-src"))
    tiny.push_back(e.path().filename().string());
  std::sort(tiny.begin(), tiny.end());
  pack("packlib, 4000 pictures", s.work / "lib4000x1" / "copy-src", tiny);
  return jobs;
}

#if GRIDKIT_WEB
// The pages of the island field, the sample library, and libraries of 16
// and 256 tiles, 4000 bitmaps and the most records a library holds.
std::vector<job> pagejobs(const setup& s) {
  const fs::path d = s.work / "pages";
  fs::create_directories(d);
  for (const char* f : {"island.fld", "terrain.dat", "terrain.tlb"}) fs::copy_file(s.work / f, d / f);
  spawn({s.tool("gridview"), "island"}, d);
  const auto size = [&](const fs::path& f) { return std::to_string(fs::file_size(f)); };
  put(d / "limit-gridview", sized(fs::file_size(d / "island.html")));
  const std::string twin = s.twin();
  std::vector<job> jobs = {
      {"gridview (sample field)",
       {s.tool("gridview"), "island"},
       {cat, "limit-gridview"},
       "out",
       {twin, "--rename", "terrain.dat", "island.fld", "--", size(d / "island.html")},
       d,
       removing({d / "island.html", d / "out"})},
  };
  const std::pair<std::string, std::string> libraries[] = {
      {"sample library", readall(s.work / "terrain.tlb")},
      {"16 bitmaps", library(16, 16, 16)},
      {"256 bitmaps", library(256, 16, 16)},
      {"4000 bitmaps", library(4000, 16, 1)},
      {"20000 records", sparselibrary(20000, 5)},
      {"65535 records", sparselibrary(65535, 17)},
  };
  for (std::size_t k = 0; k < std::size(libraries); ++k) {
    const fs::path dir = d / ("lib" + std::to_string(k));
    fs::create_directories(dir);
    put(dir / "lib.tlb", libraries[k].second);
    spawn({s.tool("libview"), "lib"}, dir);
    put(dir / "limit", sized(fs::file_size(dir / "lib-tlb.html")));
    jobs.push_back({"libview, " + libraries[k].first,
                    {s.tool("libview"), "lib"},
                    {cat, "limit"},
                    "out",
                    {twin, "--rename", "lib.tlb", "--", size(dir / "lib-tlb.html")},
                    dir,
                    removing({dir / "lib-tlb.html", dir / "out"})});
  }
  return jobs;
}
#endif

#if GRIDKIT_TILED
// The island field as maps: fld2tmx's CSV, and base64 of zlib as Tiled
// writes it when asked to compress.
void makemaps(const setup& s) {
  const fs::path d = s.work / "maps";
  fs::create_directories(d);
  fs::copy_file(s.work / "island.fld", d / "island.fld");
  fs::copy_file(s.work / "terrain.dat", d / "terrain.dat");
  spawn({s.tool("fld2tmx"), "island"}, d);
  const std::string tmx = readall(d / "island.tmx");
  put(d / "mapcsv.tmx", tmx);
  const std::string field = readall(d / "island.fld");
  std::string raw;
  for (unsigned char c : field)
    for (std::uint32_t g = c + 1u, k = 0; k < 4; ++k) raw += static_cast<char>(g >> (8 * k) & 0xFF);
  uLongf packedsize = compressBound(raw.size());
  std::string packed(packedsize, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packedsize, reinterpret_cast<const Bytef*>(raw.data()),
            raw.size(), 9);
  packed.resize(packedsize);
  std::string b64(sodium_base64_encoded_len(packed.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(packed.data()), packed.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  b64.pop_back();
  const auto data = tmx.find("  <data"), end = tmx.find("</data>") + 7;
  put(d / "mapzlib.tmx",
      tmx.substr(0, data) + "  <data encoding=\"base64\" compression=\"zlib\">" + b64 + "</data>" + tmx.substr(end));
  for (const char* m : {"mapcsv", "mapzlib"})
    put(d / (std::string("limit-") + m), sized(fs::file_size(d / (std::string(m) + ".tmx"))));
  put(d / "limit-fld2tmx",
      sized(fs::file_size(d / "island.tmx") + fs::file_size(d / "terrain.tsx") + fs::file_size(d / "terrain.png")));
}

// tlb2png and png2tlb on the sample library and on libraries of 16 to 4000
// bitmaps of 16 x 1: each against cat of its outputs' bytes, and the twin.
std::vector<job> sheetjobs(const setup& s) {
  std::vector<job> jobs;
  const std::string twin = s.twin();
  const auto bytesof = [](const fs::path& f) { return std::to_string(fs::file_size(f)); };
  std::vector<std::pair<std::string, std::string>> libs = {{"sample library", readall(s.work / "terrain.tlb")}};
  for (const std::size_t n : {16, 256, 1000, 4000})
    libs.push_back({std::to_string(n) + " bitmaps of 16 x 1", library(n, 16, 1)});
  for (std::size_t k = 0; k < libs.size(); ++k) {
    const fs::path enc = s.work / ("sheet" + std::to_string(k)) / "enc", dec = enc.parent_path() / "dec";
    fs::create_directories(enc);
    fs::create_directories(dec);
    put(enc / "lib.tlb", libs[k].second);
    spawn({s.tool("tlb2png"), "lib"}, enc);
    fs::rename(enc / "lib.png", dec / "lib.png");
    fs::rename(enc / "lib.json", dec / "lib.json");
    put(enc / "limit", sized(fs::file_size(dec / "lib.png") + fs::file_size(dec / "lib.json")));
    put(dec / "limit", sized(libs[k].second.size()));
    jobs.push_back({"tlb2png, " + libs[k].first,
                    {s.tool("tlb2png"), "lib"},
                    {cat, "limit"},
                    "out",
                    {twin, "--rename", "lib.tlb", "--", bytesof(dec / "lib.png"), bytesof(dec / "lib.json")},
                    enc,
                    removing({enc / "lib.png", enc / "lib.json", enc / "out"})});
    jobs.push_back({"png2tlb, " + libs[k].first,
                    {s.tool("png2tlb"), "lib"},
                    {cat, "limit"},
                    "out",
                    {twin, "--rename", "lib.png", "lib.json", "--", std::to_string(libs[k].second.size())},
                    dec,
                    removing({dec / "lib.tlb", dec / "out"})});
  }
  return jobs;
}

std::vector<job> mapjobs(const setup& s) {
  const fs::path d = s.work / "maps";
  const std::string twin = s.twin();
  std::vector<job> jobs;
  for (const char* m : {"mapcsv", "mapzlib"})
    jobs.push_back({std::string("tmx2fld, ") + (m == std::string("mapcsv") ? "CSV" : "base64 + zlib"),
                    {s.tool("tmx2fld"), m},
                    {cat, std::string("limit-") + m},
                    "out",
                    {twin, "--rename", std::string(m) + ".tmx", "--", "4096"},
                    d,
                    removing({d / (std::string(m) + ".fld"), d / "out"})});
  const auto size = [&](const char* f) { return std::to_string(fs::file_size(d / f)); };
  jobs.push_back({"fld2tmx (three files)",
                  {s.tool("fld2tmx"), "island"},
                  {cat, "limit-fld2tmx"},
                  "out",
                  {twin, "--rename", "terrain.dat", "island.fld", "--", size("terrain.png"), size("terrain.tsx"),
                   size("island.tmx")},
                  d,
                  removing({d / "island.tmx", d / "terrain.tsx", d / "terrain.png", d / "out"})});
  // What a user would run otherwise: Tiled converting the same map, in a
  // folder of its own that keeps the tileset the map names (the fld2tmx
  // job's clean-up removes the one here).
  if (fs::exists("/usr/bin/tiled")) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const fs::path own = s.work / "maps-tiled";
    fs::create_directories(own);
    for (const char* f : {"mapzlib.tmx", "limit-mapzlib", "terrain.tsx", "terrain.png"})
      fs::copy_file(d / f, own / f, fs::copy_options::overwrite_existing);
    jobs.push_back({"tiled --export-map, the same map",
                    {"/usr/bin/tiled", "--export-map", "tmx", "mapzlib.tmx", "back.tmx"},
                    {cat, "limit-mapzlib"},
                    "out",
                    {twin, "mapzlib.tmx", "terrain.tsx", "terrain.png", "--", size("mapzlib.tmx")},
                    own,
                    removing({own / "back.tmx", own / "out"})});
    // The extension: opening and saving the field itself, against Tiled
    // converting the same map from .tmx; and the first open, which makes
    // the tileset, against the same.
    const fs::path home = s.work / "tiled-home", ext = s.work / "ext", first = s.work / "ext-first";
    fs::create_directories(home / ".config/tiled/extensions");
    fs::copy_file(s.data.parent_path() / "tiled" / "gridkit-field.js",
                  home / ".config/tiled/extensions/gridkit-field.js", fs::copy_options::overwrite_existing);
    setenv("HOME", home.c_str(), 1);
    setenv("PATH", (s.bin.string() + ":" + std::getenv("PATH")).c_str(), 1);
    for (const fs::path& dir : {ext, first}) {
      fs::create_directories(dir);
      fs::copy_file(s.work / "terrain.dat", dir / "terrain.dat", fs::copy_options::overwrite_existing);
      fs::copy_file(s.work / "island.fld", dir / "island.fld", fs::copy_options::overwrite_existing);
      spawn({s.tool("fld2tmx"), "island"}, dir);
    }
    const argv_t fromtmx = {"/usr/bin/tiled", "--export-map", "tmx", "island.tmx", "viatmx.tmx"};
    jobs.push_back({"tiled opens the field (extension)",
                    {"/usr/bin/tiled", "--export-map", "tmx", "island.fld", "viafld.tmx"},
                    fromtmx,
                    "",
                    fromtmx,
                    ext,
                    removing({ext / "viafld.tmx", ext / "viatmx.tmx"})});
    jobs.push_back({"tiled saves the field (extension)",
                    {"/usr/bin/tiled", "--export-map", "fld", "island.tmx", "saved.fld"},
                    fromtmx,
                    "",
                    fromtmx,
                    ext,
                    removing({ext / "saved.fld", ext / "viatmx.tmx"})});
    const argv_t fromtmxthere = {"/usr/bin/tiled", "--export-map", "tmx", (ext / "island.tmx").string(),
                                 (ext / "viatmx.tmx").string()};
    jobs.push_back(
        {"tiled opens it first, making the tileset",
         {"/usr/bin/tiled", "--export-map", "tmx", "island.fld", "viafld.tmx"},
         fromtmxthere,
         "",
         fromtmxthere,
         first,
         removing({first / "viafld.tmx", ext / "viatmx.tmx", first / "terrain.tsx", first / "terrain.png"})});
  }
  return jobs;
}
#endif

// Each kit tool's count against its recorded one: status 2 where one rose
// more than 10 %.
int checked(const std::vector<figures>& measured, const std::vector<job>& jobs, const fs::path& bin,
            const recorded& before, const fs::path& file) {
  bool regressed = false;
  std::printf("\n");
  for (const figures& f : measured) {
    const job& j = *std::find_if(jobs.begin(), jobs.end(), [&](const job& x) { return x.name == f.job; });
    const std::string line = compared(f, before, fs::path(j.tool[0]).parent_path() == bin, regressed);
    if (!line.empty()) std::printf("%s\n", line.c_str());
  }
  std::printf(regressed ? "a kit tool's instructions rose more than 10 %% on %s\n"
                        : "no kit tool's instructions rose more than 10 %% on %s\n",
              file.c_str());
  return regressed ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // 1. Whether to record, the figures, where the tools, the sample data and
  //    the scratch folder are.
  const bool recording = argc > 1 && std::string(argv[1]) == "--record";
  if (recording) --argc, ++argv;
  const bool pairing = argc > 2 && std::string(argv[1]) == "--against";
  const fs::path other = pairing ? fs::absolute(argv[2]) : fs::path();
  if (pairing) argc -= 2, argv += 2;
  if (argc < 5) {
    std::fputs("usage: gridbench [--record | --against OTHERBIN] FIGURES BINDIR DATADIR WORKDIR [PAIRS [MATCH]]\n",
               stderr);
    return 1;
  }
  const fs::path figuresfile = fs::absolute(argv[1]);
  const recorded before = readfigures(figuresfile);
  ++argv, --argc;
  const setup s{fs::absolute(argv[1]), fs::absolute(argv[2]), fs::absolute(argv[3]),
                fs::canonical("/proc/self/exe").parent_path()};
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 21;
  const std::string match = argc > 5 ? argv[5] : "";

  // 2. The inputs of every job.
  makeinputs(s);

  // 3. The jobs, then the start-up reference: a C program that only prints
  //    a usage line against a tool's usage-only run.
  std::vector<job> jobs = renderjobs(s);
  for (job& j : libraryjobs(s)) jobs.push_back(std::move(j));
  for (job& j : fontjobs(s)) jobs.push_back(std::move(j));
#if GRIDKIT_WEB
  for (job& j : pagejobs(s)) jobs.push_back(std::move(j));
#endif
#if GRIDKIT_TILED
  makemaps(s);
  for (job& j : mapjobs(s)) jobs.push_back(std::move(j));
  for (job& j : sheetjobs(s)) jobs.push_back(std::move(j));
#endif
  // What writing beside the name and renaming costs: gridpic's twin with the
  // rename, against the same twin writing the name directly.
  jobs.push_back({"the rename: gridpic's twin with it",
                  {s.twin(), "--rename", "terrain.dat", "island.fld", "--", "524406"},
                  {s.twin(), "terrain.dat", "island.fld", "--", "524406"},
                  "",
                  {s.twin(), "terrain.dat", "island.fld", "--", "524406"},
                  s.work / "short",
                  removing({s.work / "short" / "out"})});
  const std::string usage = s.helper("usagecheck");
  jobs.push_back({"start-up: gridkey usage", {s.tool("gridkey")}, {usage}, "", {usage}, s.work, [] {}, 1});

  // 4. Against another build: each kit tool's job paired, and nothing else.
  if (pairing) {
    std::printf("%d pairs a job, this build's tool and %s's, each leading in turn; times in ms, medians\n\n"
                "| job                                |     this |    other |  ×other | middle half   |\n"
                "|------------------------------------|----------|----------|---------|---------------|\n",
                rounds, other.c_str());
    for (const job& j : jobs)
      if (j.name.find(match) != std::string::npos && fs::path(j.tool[0]).parent_path() == s.bin) pairjob(j, other, rounds);
    return 0;
  }

  // 5. Every job measured in turn, each printed as its row.
  std::printf("%d rounds a job, each runs the tool, cat and the twin both ways (the faster is the limit); "
              "times in ms, medians\n\n%s",
              rounds, table_head);
  std::fflush(stdout);
  char* const* env = countedenvironment(s.bin.string(), (s.work / "tiled-home").string());
  std::vector<figures> measured;
  for (const job& j : jobs)
    if (j.name.find(match) != std::string::npos) {
      measured.push_back(measure(j, rounds, s.helper("peakrun"), env));
      std::printf("%s\n", rowof(measured.back()).c_str());
      std::fflush(stdout);
    }

  // 6. Recorded, or each kit tool's count against its recorded one.
  if (recording) {
    record(figuresfile, before, measured);
    std::printf("\n%zu rows recorded in %s\n", measured.size(), figuresfile.c_str());
    return 0;
  }
  return checked(measured, jobs, s.bin, before, figuresfile);
}
