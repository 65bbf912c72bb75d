// SPDX-License-Identifier: MIT
// gridbench: times every tool as a whole process against two limits run in
// the same loop: `cat` (or `cp -r`) of the same bytes into new files, and the
// job's I/O twin, a static program that reads the same inputs whole and
// writes the same number of bytes to as many new files, renaming where the
// tool does, and computes nothing.
//   gridbench BINDIR DATADIR WORKDIR [PAIRS [MATCH]]
// MATCH keeps only the jobs whose name contains it.
// Prints per job the median times, the medians of the run-by-run ratios, the
// instruction count under callgrind and the range of peak memory over a few
// runs. Nothing here fails on a time: it only measures.
#include <fcntl.h>
#include <spawn.h>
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

#include "tlbrwrite.h"

#if GRIDKIT_TILED
#include <sodium.h>
#include <zlib.h>
#endif

namespace fs = std::filesystem;
extern char** environ;

namespace {

using argv_t = std::vector<std::string>;

// Runs argv in dir with stdout to outfile (or /dev/null) and stderr to
// /dev/null; returns the seconds it took.
double spawn(const argv_t& argv, const fs::path& dir, const std::string& outfile = "") {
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

// Instructions of one run under callgrind, from its summary line.
long long instructions(const argv_t& argv, const fs::path& dir) {
  argv_t vg = {"/usr/bin/valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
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
  argv_t tool;         // argv, run in dir
  argv_t cat;          // cat or cp -r of the same bytes
  std::string catout;  // cat's stdout file, "" for none
  argv_t twin;         // the I/O twin
  fs::path dir;
  std::function<void()> reset;  // before every run, outside the timing: remove outputs
};

// Runs one side of a pair from a clean folder.
double timed(const job& j, int side) {
  j.reset();
  if (side == 0) return spawn(j.tool, j.dir);
  if (side == 1) return spawn(j.cat, j.dir, j.catout);
  return spawn(j.twin, j.dir);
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

void measure(const job& j, int rounds, const std::string& peakrun) {
  std::vector<double> t[3], vscat, vstwin;
  timed(j, 0);  // warm the caches once
  for (int i = 0; i < rounds; ++i) {
    double got[3];
    for (int k = 0; k < 3; ++k) {  // each side leads in turn
      const int side = (i + k) % 3;
      got[side] = timed(j, side);
    }
    for (int k = 0; k < 3; ++k) t[k].push_back(got[k]);
    vscat.push_back(got[0] / got[1]), vstwin.push_back(got[0] / got[2]);
  }
  const auto [lo, hi] = peakrange(j, peakrun);
  j.reset();
  const long long ins = instructions(j.tool, j.dir);
  j.reset();
  std::printf("| %-30s | %8.3f | %8.3f | %8.3f | %5.2f | %5.2f | %12lld | %4ld-%-4ld |\n", j.name.c_str(),
              median(t[0]) * 1e3, median(t[1]) * 1e3, median(t[2]) * 1e3, median(vscat), median(vstwin), ins, lo, hi);
  std::fflush(stdout);
}

// A library of n bitmaps of w x h pixels in a repeating pattern.
std::string library(std::size_t n, std::uint16_t w, std::uint16_t h) {
  gridkit::indexedpicture p{w, h, std::vector<std::uint8_t>(std::size_t{w} * h)};
  for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = static_cast<std::uint8_t>((i * 7 + i / w) % 16);
  const std::vector<std::vector<std::uint8_t>> records(n, gridkit::encoderecord(p));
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
  for (const auto& [n, w, h] :
       {std::tuple{60, 16, 16}, std::tuple{240, 16, 16}, std::tuple{480, 16, 16}, std::tuple{4000, 1, 1}}) {
    const fs::path d = work / ("lib" + std::to_string(n) + "x" + std::to_string(w));
    fs::create_directories(d / "copy-src");
    put(d / "lib.tlb",
        library(static_cast<std::size_t>(n), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)));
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
  for (const char* d : {"lib60x16", "lib240x16", "lib480x16", "lib4000x1"})
    put(work / d / "limit-dat", sized(fs::file_size(work / d / "baked.dat")));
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
  for (const char* d : {"lib60x16", "lib240x16", "lib480x16", "lib4000x1"}) {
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
// The pages of the island field and the sample library.
std::vector<job> pagejobs(const setup& s) {
  const fs::path d = s.work / "pages";
  fs::create_directories(d);
  for (const char* f : {"island.fld", "terrain.dat", "terrain.tlb"}) fs::copy_file(s.work / f, d / f);
  spawn({s.tool("gridview"), "island"}, d);
  spawn({s.tool("libview"), "terrain"}, d);
  const auto size = [&](const char* f) { return fs::file_size(d / f); };
  put(d / "limit-gridview", sized(size("island.html")));
  put(d / "limit-libview", sized(size("terrain-tlb.html")));
  const std::string twin = s.twin();
  return {
      {"gridview (sample field)",
       {s.tool("gridview"), "island"},
       {cat, "limit-gridview"},
       "out",
       {twin, "--rename", "terrain.dat", "island.fld", "--", std::to_string(size("island.html"))},
       d,
       removing({d / "island.html", d / "out"})},
      {"libview (sample library)",
       {s.tool("libview"), "terrain"},
       {cat, "limit-libview"},
       "out",
       {twin, "--rename", "terrain.tlb", "--", std::to_string(size("terrain-tlb.html"))},
       d,
       removing({d / "terrain-tlb.html", d / "out"})},
  };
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
  // What a user would run otherwise: Tiled converting the same map.
  if (fs::exists("/usr/bin/tiled")) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    jobs.push_back({"tiled --export-map, the same map",
                    {"/usr/bin/tiled", "--export-map", "tmx", "mapzlib.tmx", "back.tmx"},
                    {cat, "limit-mapzlib"},
                    "out",
                    {twin, "mapzlib.tmx", "--", size("mapzlib.tmx")},
                    d,
                    removing({d / "back.tmx", d / "out"})});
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

}  // namespace

int main(int argc, char** argv) {
  // 1. Where the tools, the sample data and the scratch folder are.
  if (argc < 4) {
    std::fputs("usage: gridbench BINDIR DATADIR WORKDIR [PAIRS [MATCH]]\n", stderr);
    return 1;
  }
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
  jobs.push_back({"start-up: gridkey usage", {s.tool("gridkey")}, {usage}, "", {usage}, s.work, [] {}});

  // 4. Every job measured in turn.
  std::printf("%d rounds a job, each runs the tool, cat and the twin; times in ms, medians\n\n", rounds);
  std::printf("| %-30s | %8s | %8s | %8s | %5s | %5s | %12s | %9s |\n", "job", "tool", "cat", "twin", "×cat", "×twin",
              "instructions", "peak KiB");
  std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(32, '-').c_str(), std::string(10, '-').c_str(),
              std::string(10, '-').c_str(), std::string(10, '-').c_str(), std::string(7, '-').c_str(),
              std::string(7, '-').c_str(), std::string(14, '-').c_str(), std::string(11, '-').c_str());
  for (const job& j : jobs)
    if (j.name.find(match) != std::string::npos) measure(j, rounds, s.helper("peakrun"));
  return 0;
}
