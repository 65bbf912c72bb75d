// gridbench: times every tool as a whole process against the time the
// machine needs to write the same bytes, the two alternating run by run.
//   gridbench BINDIR DATADIR WORKDIR [PAIRS]
// Prints per job the median time, the limit's median, the median of the
// pair-by-pair ratios, the instruction count under callgrind and the peak
// memory. Nothing here fails on a time: it only measures.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
extern char** environ;

namespace {

struct outcome {
  double seconds;
};

// Runs argv in dir with stdout to outfile (or /dev/null) and stderr to /dev/null.
outcome spawn(const std::vector<std::string>& argv, const fs::path& dir, const std::string& outfile = "") {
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
  if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) {
    std::fprintf(stderr, "gridbench: cannot start %s\n", args[0]);
    std::exit(1);
  }
  int status;
  waitpid(pid, &status, 0);
  const auto t1 = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&fa);
  return {std::chrono::duration<double>(t1 - t0).count()};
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

// Instructions of one run under callgrind, from its summary line.
long long instructions(const std::vector<std::string>& argv, const fs::path& dir) {
  std::vector<std::string> vg = {"/usr/bin/valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                                 "--log-file=" + (dir / "callgrind.log").string()};
  vg.insert(vg.end(), argv.begin(), argv.end());
  if (!fs::exists(vg[0])) return -1;
  spawn(vg, dir);
  const std::string log = readall(dir / "callgrind.log");
  fs::remove(dir / "callgrind.log");
  const auto at = log.find("Collected : ");
  return at == std::string::npos ? -1 : std::atoll(log.c_str() + at + 12);
}

struct job {
  std::string name;
  std::vector<std::string> tool;   // argv, run in dir
  std::vector<std::string> limit;  // argv of the physical limit
  std::string limitout;            // the limit's stdout file, "" for none
  fs::path dir;
  std::function<void()> reset;  // before every run, outside the timing: remove outputs
};

std::string peakrun;

void measure(const job& j, int pairs) {
  std::vector<double> t, l, ratio;
  spawn(j.tool, j.dir);  // warm the caches once
  for (int i = 0; i < pairs; ++i) {
    j.reset();
    const outcome a = spawn(j.tool, j.dir);
    j.reset();
    const outcome b = spawn(j.limit, j.dir, j.limitout);
    t.push_back(a.seconds), l.push_back(b.seconds), ratio.push_back(a.seconds / b.seconds);
  }
  j.reset();
  const fs::path peakfile = j.dir / "peak.txt";
  std::vector<std::string> viapeak = {peakrun, peakfile.string()};
  viapeak.insert(viapeak.end(), j.tool.begin(), j.tool.end());
  spawn(viapeak, j.dir);
  const long rss = std::atol(readall(peakfile).c_str());
  fs::remove(peakfile);
  j.reset();
  const long long ins = instructions(j.tool, j.dir);
  std::printf("| %-34s | %8.3f | %8.3f | %5.2f | %12lld | %8ld |\n", j.name.c_str(), median(t) * 1e3, median(l) * 1e3,
              median(ratio), ins, rss);
  std::fflush(stdout);
}

void put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// A library of n bitmaps of w x h pixels (patterned planes).
std::string library(std::size_t n, unsigned w, unsigned h) {
  auto le = [](std::uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i) & 0xFF);
    return s;
  };
  std::string rec = le(w, 2) + le(h, 2) + std::string(4, '\0');
  for (unsigned i = 0; i < 4 * h; ++i)
    rec += le(0x5A3C * (i + 1) & ((1u << w) - 1), 2).substr(1, 1) + le(0x5A3C * (i + 1) & ((1u << w) - 1), 1);
  std::string table, body;
  for (std::size_t i = 0; i < n; ++i)
    table += le(0, 2) + le(static_cast<std::uint32_t>((i + 1) * rec.size()), 2), body += rec;
  const std::string head = "TLBR" + le(static_cast<std::uint32_t>(12 + table.size() + body.size()), 4) +
                           le(static_cast<std::uint32_t>(n), 4);
  return head + table + body;
}

std::string sized(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 131 + 7);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: gridbench BINDIR DATADIR WORKDIR [PAIRS]\n", stderr);
    return 1;
  }
  const fs::path bin = fs::absolute(argv[1]), data = fs::absolute(argv[2]), work = fs::absolute(argv[3]);
  const int pairs = argc > 4 ? std::atoi(argv[4]) : 21;
  const std::string cat = "/bin/cat", cp = "/bin/cp";
  auto tool = [&](const std::string& t) { return (bin / t).string(); };

  fs::remove_all(work);
  fs::create_directories(work);
  // Inputs: the sample terrain, a random field, an 85-line panel, a text
  // field, and libraries up to what the 16-bit offsets allow.
  for (const char* f : {"terrain.tlb", "kavro.fon", "zmap.txt"}) fs::copy_file(data / f, work / f);
  spawn({tool("tilebake")}, work);
  spawn({tool("gridrand"), "island", "00"}, work);
  std::string panel;
  for (int i = 0; i < 85; ++i) panel += "Line " + std::to_string(i) + ": the quick brown fox jumps\n";
  put(work / "notes.txt", panel);
  std::string longtext;
  for (int i = 0; i < 100000; ++i) longtext += "a much longer text file than the panel shows\n";
  put(work / "long.txt", longtext);
  put(work / "short.dat", readall(work / "terrain.dat").substr(0, 1000));
  for (const auto& [n, w, h] :
       {std::tuple{480, 16u, 16u}, std::tuple{4000, 1u, 1u}, std::tuple{60, 16u, 16u}, std::tuple{240, 16u, 16u}}) {
    const fs::path d = work / ("lib" + std::to_string(n) + "x" + std::to_string(w));
    fs::create_directories(d);
    put(d / "lib.tlb", library(static_cast<std::size_t>(n), w, h));
    fs::copy_file(d / "lib.tlb", d / "terrain.tlb");
    spawn({tool("peeklib"), "lib"}, d);
    fs::create_directories(d / "copy-src");
    for (const auto& e : fs::directory_iterator(d))
      if (e.path().extension() == ".bmp") fs::rename(e.path(), d / "copy-src" / e.path().filename());
    spawn({tool("tilebake")}, d);
    fs::rename(d / "terrain.dat", d / "baked.dat");
  }
  const auto size = [&](const fs::path& p) { return fs::file_size(p); };
  put(work / "limit-picture", sized(524406));
  put(work / "limit-key", sized(32886));
  put(work / "limit-note", sized(655478));
  put(work / "limit-field", sized(4096));
  put(work / "limit-dat", sized(size(work / "terrain.dat")));
  for (const char* d : {"lib480x16", "lib4000x1", "lib60x16", "lib240x16"})
    put(work / d / "limit-dat", sized(size(work / d / "baked.dat")));
  // A C program's usage run, the start-up reference, and the exec helper
  // through which peak memory is read.
  const std::string usage = (work / "usage").string();
  peakrun = (work / "peakrun").string();
  if (std::system(("cc -O2 -o '" + usage + "' '" BENCH_SOURCE_DIR "/usage.c'").c_str()) != 0 ||
      std::system(("cc -O2 -static -o '" + peakrun + "' '" BENCH_SOURCE_DIR "/peakrun.c'").c_str()) != 0)
    return 1;

  auto rm = [](std::vector<fs::path> ps) {
    return [ps] {
      for (const auto& p : ps) fs::remove_all(p);
    };
  };
  const fs::path out = work / "out";
  std::vector<job> jobs = {
      {"gridpic (1024 x 1024)",
       {tool("gridpic"), "island"},
       {cat, "limit-picture"},
       "out",
       work,
       rm({work / "island.bmp", out})},
      {"gridpic, 1000-byte tile file",
       {tool("gridpic"), "island"},
       {cat, "limit-picture"},
       "out",
       work / "short",
       nullptr},
      {"gridkey (256 x 256)",
       {tool("gridkey"), "island"},
       {cat, "limit-key"},
       "out",
       work,
       rm({work / "island.bmp", out})},
      {"gridnote (1280 x 1024, 85 lines)",
       {tool("gridnote"), "island", "notes.txt"},
       {cat, "limit-note"},
       "out",
       work,
       rm({work / "island.bmp", out})},
      {"gridnote, 100000-line text",
       {tool("gridnote"), "island", "long.txt"},
       {cat, "limit-note"},
       "out",
       work,
       rm({work / "island.bmp", out})},
      {"tilebake (256 tiles)", {tool("tilebake")}, {cat, "limit-dat"}, "out", work, rm({work / "terrain.dat", out})},
      {"gridtext",
       {tool("gridtext"), "hello", "GRIDKIT"},
       {cat, "limit-field"},
       "out",
       work,
       rm({work / "hello.fld", out})},
      {"gridrand", {tool("gridrand"), "isle", "00"}, {cat, "limit-field"}, "out", work, rm({work / "isle.fld", out})},
  };
  // The short tile file: its own folder with the same field.
  fs::create_directories(work / "short");
  fs::copy_file(work / "short.dat", work / "short" / "terrain.dat");
  fs::copy_file(work / "island.fld", work / "short" / "island.fld");
  fs::copy_file(work / "limit-picture", work / "short" / "limit-picture");
  jobs[1].reset = rm({work / "short" / "island.bmp", work / "short" / "out"});
  for (const char* d : {"lib60x16", "lib240x16", "lib480x16", "lib4000x1"}) {
    const fs::path dir = work / d;
    std::vector<fs::path> bmps;
    for (const auto& e : fs::directory_iterator(dir / "copy-src")) bmps.push_back(dir / e.path().filename());
    jobs.push_back({std::string("peeklib ") + d,
                    {tool("peeklib"), "lib"},
                    {cp, "-r", "copy-src", "copy-dst"},
                    "",
                    dir,
                    [dir, bmps] {
                      for (const auto& b : bmps) fs::remove(b);
                      fs::remove_all(dir / "copy-dst");
                    }});
    jobs.push_back({std::string("tilebake ") + d,
                    {tool("tilebake")},
                    {cat, "limit-dat"},
                    "out",
                    dir,
                    rm({dir / "terrain.dat", dir / "out"})});
  }
  jobs.push_back({"start-up: gridkey usage vs C usage", {tool("gridkey")}, {usage}, "", work, [] {}});
  jobs.push_back({"start-up: gridnote usage vs C usage", {tool("gridnote")}, {usage}, "", work, [] {}});

  std::printf("%d pairs a job; times in ms, medians\n\n", pairs);
  std::printf("| %-34s | %8s | %8s | %5s | %12s | %8s |\n", "job", "tool", "limit", "ratio", "instructions",
              "peak KiB");
  std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(36, '-').c_str(), std::string(10, '-').c_str(),
              std::string(10, '-').c_str(), std::string(7, '-').c_str(), std::string(14, '-').c_str(),
              std::string(10, '-').c_str());
  for (const job& j : jobs) measure(j, pairs);
  return 0;
}
