// SPDX-License-Identifier: MIT
// fld2tmx and tmx2fld: fields to Tiled maps and back, checked against maps
// this test writes in every layer format, against hostile maps, and against
// Tiled itself where it is installed.
#include <gtest/gtest.h>
#include <png.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdlib>

#include "harness.h"
#include "pngfixture.h"
#include "renderfixture.h"

using namespace gktest;

namespace {

// A field's cells as gids, row 0 first.
std::vector<std::uint32_t> gidsof(const std::string& field) {
  std::vector<std::uint32_t> g;
  // Tiled keeps gid 0 for an empty cell, so tile 0 becomes gid 1 and tile 255 becomes gid 256. The
  // loop variable is unsigned char on purpose: through a signed char, byte 0xFF would be -1, and
  // -1 + 1u gives 0, an empty cell in place of tile 255.
  for (unsigned char c : field) g.push_back(c + 1u);
  return g;
}

// Starts with a line break and breaks again after each 64th number, so a field of 4096 gids gives
// 64 lines of 64. The comma goes after each number but the last: a row ends in a comma and then
// the line break, while the final row has the break alone. With 4095 gids the text ends without a
// line break. fld2tmx's output is compared with this text byte for byte, so the layout matters.
std::string csvof(const std::vector<std::uint32_t>& gids) {
  std::string t = "\n";
  for (std::size_t i = 0; i < gids.size(); ++i) {
    t += std::to_string(gids[i]);
    if (i + 1 < gids.size()) t += ',';
    if (i % 64 == 63) t += '\n';
  }
  return t;
}

// The length sodium reports counts the closing NUL, so the string is made that long and cut by one
// afterwards: 3 bytes ask for 5 characters, of which 4 are kept. The variant is the standard
// alphabet with = padding.
std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // its NUL
  return out;
}

// Layer bytes compressed as Tiled does: zlib or gzip streams, zstd frames.
std::string compressed(const std::string& raw, const std::string& how) {
  // No compression named means the bytes go through untouched, which is how plain base64 layers
  // are made by the same call as compressed ones.
  if (how.empty()) return raw;
  if (how == "zstd") {
    std::string out(ZSTD_compressBound(raw.size()), '\0');
    // The string starts at the worst-case size and shrinks to what was really written. Without the
    // resize the frame would be followed by zero bytes, and the layer would no longer hold one
    // frame alone.
    out.resize(ZSTD_compress(out.data(), out.size(), raw.data(), raw.size(), 3));
    return out;
  }
  z_stream z{};
  // The window bits choose the wrapper as well as the window: 15 is a 32 KiB window in a zlib
  // stream, and adding 16, giving 31, asks for a gzip header and trailer instead. A name other
  // than "zstd" or "gzip" therefore ends up as zlib.
  deflateInit2(&z, 6, Z_DEFLATED, how == "gzip" ? 31 : 15, 8, Z_DEFAULT_STRATEGY);
  // The bound is asked for after deflateInit2 because it depends on the wrapper and settings of
  // the stream. With that much room, the one deflate call with Z_FINISH below can write the whole
  // stream, so no loop is needed.
  std::string out(deflateBound(&z, raw.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Four bytes a gid, lowest byte first, as Tiled packs base64 layers: 4096 cells make 16384 bytes.
// A gid with flip flags in its top bits passes through unchanged, since all 32 bits are written.
std::string layerbytes(const std::vector<std::uint32_t>& gids) {
  std::string b;
  for (std::uint32_t g : gids) b += le32(g);
  return b;
}

// A map as Tiled lays one out, with the layer data as given.
struct mapform {
  std::string encoding;     // "xml" for <tile> elements, "csv", "base64"
  std::string compression;  // with base64
};

// The size text goes into both the map and its layer, so a wrong size is wrong in both places. The
// extra text lands after the layer and before </map>, where further layers belong. The first
// fld2tmx test expects its map to equal this text exactly, so a changed space or attribute here
// fails that test although the map would still load.
std::string tmxwith(const std::string& dataelement,
                    const std::string& tilesets = " <tileset firstgid=\"1\" source=\"terrain.tsx\"/>\n",
                    const std::string& size = "width=\"64\" height=\"64\"", const std::string& more = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.8\" orientation=\"orthogonal\" "
         "renderorder=\"right-down\" " +
         size + " tilewidth=\"16\" tileheight=\"16\" infinite=\"0\" nextlayerid=\"2\" nextobjectid=\"1\">\n" +
         tilesets + " <layer id=\"1\" name=\"field\" " + size + ">\n" + dataelement + " </layer>\n" + more + "</map>\n";
}

std::string tmxof(const std::vector<std::uint32_t>& gids, const mapform& f) {
  if (f.encoding == "xml") {
    std::string d = "  <data>\n";
    // Gid 0 is written as a <tile/> with no gid attribute, so an empty cell still takes its place
    // in the count and the cells after it keep their row and column.
    for (std::uint32_t g : gids) d += g == 0 ? "   <tile/>\n" : "   <tile gid=\"" + std::to_string(g) + "\"/>\n";
    return tmxwith(d + "  </data>\n");
  }
  if (f.encoding == "csv") return tmxwith("  <data encoding=\"csv\">" + csvof(gids) + "</data>\n");
  // An uncompressed layer has no compression attribute at all, rather than an empty one.
  const std::string comp = f.compression.empty() ? "" : " compression=\"" + f.compression + "\"";
  // The base64 text sits between line breaks and spaces, so a reader has to skip white space
  // around it before decoding.
  return tmxwith("  <data encoding=\"base64\"" + comp + ">\n   " + base64(compressed(layerbytes(gids), f.compression)) +
                 "\n  </data>\n");
}

// The JSON twin of tmxof, with its size and tileset fixed. CSV becomes a list of bare numbers, and
// other encodings become one base64 string. In both, the encoding key comes after the data key, so
// a reader going from front to back meets the data before it is told how to read it.
std::string tmjof(const std::vector<std::uint32_t>& gids, const mapform& f) {
  std::string data;
  if (f.encoding == "csv") {
    data = "\"data\":[";
    for (std::size_t i = 0; i < gids.size(); ++i) {
      if (i > 0) data += ',';
      data += std::to_string(gids[i]);
    }
    data += "], \"encoding\":\"csv\"";
  } else {
    data = "\"data\":\"" + base64(compressed(layerbytes(gids), f.compression)) + "\", \"encoding\":\"base64\"" +
           (f.compression.empty() ? "" : ", \"compression\":\"" + f.compression + "\"");
  }
  return "{ \"type\":\"map\", \"version\":\"1.8\", \"orientation\":\"orthogonal\", \"renderorder\":\"right-down\", "
         "\"width\":64, \"height\":64, \"tilewidth\":16, \"tileheight\":16, \"infinite\":false, "
         "\"tilesets\":[{\"firstgid\":1, \"source\":\"terrain.tsx\"}], "
         "\"layers\":[{\"type\":\"tilelayer\", \"id\":1, \"name\":\"field\", \"width\":64, \"height\":64, \"x\":0, "
         "\"y\":0, \"opacity\":1, \"visible\":true, " +
         data + "}] }";
}

const mapform xmlforms[] = {{"xml", ""},        {"csv", ""},        {"base64", ""},
                            {"base64", "zlib"}, {"base64", "gzip"}, {"base64", "zstd"}};
// JSON has no counterpart to <tile> elements, so no "xml" form stands here. tmjof takes whatever
// is not "csv" for base64, and an "xml" entry would only repeat the second one.
const mapform jsonforms[] = {{"csv", ""}, {"base64", ""}, {"base64", "zlib"}, {"base64", "gzip"}, {"base64", "zstd"}};

// Gives "csv" for an uncompressed form and "base64-zlib" for a compressed one, for use in failure
// traces.
std::string formname(const mapform& f) { return f.encoding + (f.compression.empty() ? "" : "-" + f.compression); }

// fld2tmx

TEST(Fld2tmx, WritesTheMapItsTilesetAndThePicture) {
  scratch s;
  const std::string tiles = tilefile(256), fld = mixedfield(256);
  s.put("terrain.dat", tiles);
  s.put("ab.fld", fld);
  run r = s("fld2tmx", {"ab"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The map: one CSV row a line, gid = tile + 1.
  EXPECT_EQ(s.get("ab.tmx"), tmxwith("  <data encoding=\"csv\">" + csvof(gidsof(fld)) + "</data>\n"));
  // The tileset: 256 tiles in 16 columns, each with its object type.
  const std::string tsx = s.get("terrain.tsx");
  EXPECT_NE(tsx.find("tilecount=\"256\" columns=\"16\""), std::string::npos);
  EXPECT_NE(tsx.find("<image source=\"terrain.png\" width=\"256\" height=\"256\"/>"), std::string::npos);
  // Each text begins inside the type attribute and runs on into the property lines. Found as one
  // piece, it proves that the type's name and the objecttype number belong to the same tile, which
  // two separate searches would not.
  const std::pair<int, std::string> types[] = {
      {0, "open\">\n  <properties>\n   <property name=\"objecttype\" type=\"int\" value=\"0\""},
      {44, "water\">\n  <properties>\n   <property name=\"objecttype\" type=\"int\" value=\"2\""},
      {83, "structure\">\n  <properties>\n   <property name=\"objecttype\" type=\"int\" value=\"5\""},
      {255, "none\">\n  <properties>\n   <property name=\"objecttype\" type=\"int\" value=\"8\""}};
  for (const auto& [id, rest] : types)
    EXPECT_NE(tsx.find("<tile id=\"" + std::to_string(id) + "\" type=\"" + rest), std::string::npos) << id;
  // The picture: tile t at column t mod 16, row t div 16, top row first, in
  // the terrain palette.
  const rgbpicture sheet = readpng(s / "terrain.png");
  ASSERT_EQ(sheet.width, 256u);
  ASSERT_EQ(sheet.height, 256u);
  // The colours are read as six hex digits each, seven characters apart, so colour 2 starts at
  // character 14.
  const std::string colours = terrain_colours;
  for (unsigned t : {0u, 1u, 17u, 200u, 255u})
    for (unsigned k = 0; k < 16; ++k)
      for (unsigned x = 0; x < 16; ++x) {
        // A tile takes 128 bytes, 16 rows of 8, two pixels to a byte with the left one in the high
        // half. Tile 17, picture row 0, x 1 is in byte 128 * 17 + 8 * 15 + 0 = 2296, in its low
        // half.
        const auto b = static_cast<unsigned char>(tiles[128 * t + 8 * (15 - k) + x / 2]);  // file rows bottom first
        const unsigned v = x % 2 == 0 ? b >> 4 : b & 0x0F;
        // Three bytes a pixel in a sheet 256 pixels wide. Tile 17 starts 16 pixels down and 16
        // across, so its pixel at row 0, x 1 lies at 3 * (256 * 16 + 16 + 1) = 12339.
        const std::size_t at = 3 * (256 * (16 * (t / 16) + k) + 16 * (t % 16) + x);
        const unsigned rgb = static_cast<unsigned>(std::stoul(colours.substr(7 * v, 6), nullptr, 16));
        ASSERT_EQ(static_cast<unsigned char>(sheet.rgb[at]), rgb >> 16) << "tile " << t << " row " << k << " x " << x;
        ASSERT_EQ(static_cast<unsigned char>(sheet.rgb[at + 1]), (rgb >> 8) & 0xFF);
        ASSERT_EQ(static_cast<unsigned char>(sheet.rgb[at + 2]), rgb & 0xFF);
      }
  // The same inputs, the same bytes.
  const auto first = s.files();
  ASSERT_EQ(s("fld2tmx", {"ab"}).status, 0);
  EXPECT_EQ(s.files(), first);
}

TEST(Fld2tmx, ShortTileFilesAndFolders) {
  scratch s;
  fs::create_directory(s / "maps");
  s.put("terrain.dat", tilefile(100));
  s.put("maps/ab.fld", mixedfield(83));
  run r = s("fld2tmx", {"maps/ab"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Tile file holds 100 of 256 tiles; the others are colour 0 in maps/terrain.png\n");
  EXPECT_TRUE(s.has("maps/ab.tmx") && s.has("maps/terrain.tsx") && s.has("maps/terrain.png"));
  const rgbpicture sheet = readpng(s / "maps" / "terrain.png");
  ASSERT_EQ(sheet.rgb.size(), 3u * 256 * 256);
  // Pixel 255 of row 255 is the last of the sheet, bytes 196605 to 196607. Tile 255 is beyond the
  // 100 tiles in the file, so its corner shows how the sheet is filled where there are no tiles.
  EXPECT_EQ(sheet.rgb.substr(3 * (256 * 255 + 255), 3), std::string(3, '\0'));  // tile 255: colour 0, black
}

TEST(Fld2tmx, InputFailuresNameTheFileAndWhy) {
  // Each case lists the files in place, the arguments, the exact error text and the exit status.
  // The 5 in "(5/0)" is the length of the field "short".
  const std::tuple<std::map<std::string, std::string>, std::vector<std::string>, std::string, int> cases[] = {
      {{{"ab.fld", mixedfield(4)}},
       {"ab"},
       "Failed to open terrain.dat: No such file or directory (run tilebake first)\n",
       1},
      {{{"terrain.dat", tilefile(4)}}, {"ab"}, "Failed to open ab.fld: No such file or directory\n", 1},
      {{{"terrain.dat", tilefile(4)}, {"ab.fld", "short"}}, {"ab"}, "Error reading field data (5/0)\n", 1},
      {{}, {}, "Usage: fld2tmx <field name>\n", 1},
  };
  for (const auto& [files, args, err, status] : cases) {
    scratch s;
    for (const auto& [n, b] : files) s.put(n, b);
    run r = s("fld2tmx", args);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.status, status);
    // Comparing the whole folder with what was put there catches a half-made map or tileset as
    // well as a changed input.
    EXPECT_EQ(s.files(), files);
  }
}

// tmx2fld on maps this test writes

TEST(Tmx2fld, EveryLayerFormatGivesTheField) {
  const std::string fld = mixedfield(256);
  const auto gids = gidsof(fld);
  // Six XML maps and five JSON maps, the latter under both .tmj and .json, give 16 runs that must
  // end in the same field. Each run has a folder of its own, because a bare "ab" with two maps
  // beside it is refused.
  std::vector<std::pair<std::string, std::string>> maps;  // file name, bytes
  for (const mapform& f : xmlforms) maps.push_back({"ab.tmx", tmxof(gids, f)});
  for (const mapform& f : jsonforms)
    maps.push_back({"ab.tmj", tmjof(gids, f)}), maps.push_back({"ab.json", tmjof(gids, f)});
  for (const auto& [file, bytes] : maps) {
    // Forty characters from the word "data" on are enough to show the encoding, or the start of
    // the list or string, so a failure tells which form it was.
    SCOPED_TRACE(file + ": " + bytes.substr(bytes.find("data"), 40));
    scratch s;
    s.put(file, bytes);
    run r = s("tmx2fld", {"ab"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Compared inside EXPECT_TRUE so that a mismatch does not print two fields of 4096 raw bytes.
    EXPECT_TRUE(s.get("ab.fld") == fld);
  }
}

TEST(Tmx2fld, FieldsAreWrittenAsTheMakersWriteThem) {
  scratch s;
  const std::string fld = mixedfield(7);
  s.put("ab.tmx", tmxof(gidsof(fld), {"csv", ""}));
  // With umask 022 a file created with the usual 0666 would come out as 0644. Expecting 0600 shows
  // that the tool asks for the narrower mode itself and does not lean on the caller's umask.
  ASSERT_EQ(s("tmx2fld", {"ab"}, {.umask = 022}).status, 0);
  EXPECT_EQ(fs::status(s / "ab.fld").permissions(), fs::perms(0600));
  // The old file is a full field of 4096 bytes with more behind it. Saving has to replace the
  // first 4096 and keep what follows, so writing a fresh file of 4096 bytes would fail here.
  s.put("ab.fld", std::string(4096, 'x') + "a stored tail");
  ASSERT_EQ(s("tmx2fld", {"ab"}).status, 0);
  EXPECT_EQ(s.get("ab.fld"), fld + "a stored tail");
}

TEST(Tmx2fld, ReadsTheMapTheUserNames) {
  // A map named in full is read whatever lies beside it; a bare name must
  // mean one map only.
  const std::string x = mixedfield(7), j = mixedfield(3);
  const std::string tmx = tmxof(gidsof(x), {"csv", ""}), tmj = tmjof(gidsof(j), {"csv", ""});
  struct namecase {
    std::map<std::string, std::string> maps;
    std::string arg, err;
    std::string field;  // "" for none written
  };
  const namecase cases[] = {
      {{{"ab.tmx", tmx}, {"ab.tmj", tmj}}, "ab.tmj", "", j},
      {{{"ab.tmx", tmx}, {"ab.tmj", tmj}}, "ab.tmx", "", x},
      {{{"ab.json", tmj}}, "ab.json", "", j},
      {{{"ab.tmj", tmj}}, "ab", "", j},
      {{{"ab.tmx", tmx}, {"ab.tmj", tmj}},
       "ab",
       "ab: ab.tmx and ab.tmj both exist; name the map to read, as in tmx2fld ab.tmj\n",
       ""},
      {{{"ab.tmx", tmx}, {"ab.tmj", tmj}, {"ab.json", tmj}},
       "ab",
       "ab: ab.tmx, ab.tmj and ab.json all exist; name the map to read, as in tmx2fld ab.json\n",
       ""},
      {{}, "ab", "Failed to open map file ab.tmx, ab.tmj or ab.json: No such file or directory\n", ""},
      {{}, "ab.tmj", "Failed to open map file ab.tmj: No such file or directory\n", ""},
  };
  for (const namecase& c : cases) {
    SCOPED_TRACE(c.arg + " with " + std::to_string(c.maps.size()) + " maps");
    scratch s;
    for (const auto& [n, b] : c.maps) s.put(n, b);
    run r = s("tmx2fld", {c.arg});
    EXPECT_EQ(r.err, c.err);
    // The status follows from the message: a case with no error text must exit 0, the others 1.
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
    if (c.field.empty())
      EXPECT_FALSE(s.has("ab.fld"));
    else
      EXPECT_EQ(s.get("ab.fld"), c.field);
  }
}

TEST(Tmx2fld, WritesTheFieldItIsToldTo) {
  // FIELD takes .fld; --file FILE is the file as named, as the Tiled
  // extension saves to the file Tiled names.
  const std::string fld = mixedfield(9);
  const std::string usage = "Usage: tmx2fld <map name> [<field name> | --file <field file>]\n";
  const struct {
    std::vector<std::string> args;
    std::string written, err;  // written "" for none
  } cases[] = {
      {{"ab.tmx", "other"}, "other.fld", ""},
      {{"ab.tmx", "--file", "OTHER.FLD"}, "OTHER.FLD", ""},
      {{"ab.tmx", "--file", "plain"}, "plain", ""},
      {{"ab.tmx", "--file", "other.fld"}, "other.fld", ""},
      {{"ab.tmx", "--file", std::string(75, 'n')}, std::string(75, 'n'), ""},
      {{"ab.tmx", "--file", std::string(76, 'n')}, "", "Name too long (at most 75 characters)\n"},
      {{"ab.tmx", "--fil", "x"}, "", usage},
      {{"ab.tmx", "x", "--file"}, "", usage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    scratch s;
    s.put("ab.tmx", tmxof(gidsof(fld), {"csv", ""}));
    run r = s("tmx2fld", c.args);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
    // With the map taken out of the list, what remains is what the run wrote: one file under the
    // expected name, or nothing. A field saved under a second name as well would make the count 2.
    auto files = s.files();
    files.erase("ab.tmx");
    EXPECT_EQ(files.size(), c.written.empty() ? 0u : 1u);
    if (!c.written.empty()) {
      EXPECT_TRUE(files[c.written] == fld) << c.written;
    }
  }
}

TEST(Tmx2fld, TilesetsByFirstGid) {
  // A second tileset after the first's 256 tiles; gids count from the first.
  const std::string two =
      " <tileset firstgid=\"10\" source=\"terrain.tsx\"/>\n <tileset firstgid=\"266\" source=\"other.tsx\"/>\n";
  // With the first gid at 10, gid 10 is tile 0 and gid 265 is tile 255, the last one before the
  // second tileset starts at 266. Only a reader that subtracts the tileset's own first gid, and
  // not a fixed 1, gets these right.
  std::vector<std::uint32_t> gids(4096, 10);
  gids[5] = 265;
  scratch s;
  s.put("ab.tmx", tmxwith("  <data encoding=\"csv\">" + csvof(gids) + "</data>\n", two));
  run r = s("tmx2fld", {"ab"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string want(4096, '\0');
  want[5] = '\xFF';
  EXPECT_TRUE(s.get("ab.fld") == want);
  // Embedded tilesets, and ignored layers, in one line.
  const std::string embedded =
      " <tileset firstgid=\"1\" name=\"terrain\" tilewidth=\"16\" tileheight=\"16\" tilecount=\"256\" columns=\"16\">\n"
      "  <image source=\"terrain.png\" width=\"256\" height=\"256\"/>\n  <tile id=\"3\" type=\"vegetation\"/>\n "
      "</tileset>\n";
  // One object layer stands in the open and another inside a group, next to one image layer. The
  // expected count of 2 object layers shows that groups are searched, and that the group itself is
  // not counted as an ignored layer.
  s.put("cd.tmx",
        tmxwith("  <data encoding=\"csv\">" + csvof(gidsof(mixedfield(9))) + "</data>\n", embedded,
                "width=\"64\" height=\"64\"",
                " <objectgroup id=\"2\" name=\"notes\"/>\n <imagelayer id=\"3\" name=\"bg\"/>\n <group id=\"4\" "
                "name=\"g\"><objectgroup id=\"5\" name=\"more\"/></group>\n"));
  r = s("tmx2fld", {"cd"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "cd.tmx: 2 object and 1 image layers ignored\n");
  EXPECT_TRUE(s.get("cd.fld") == mixedfield(9));
}

TEST(Tmx2fld, RoundTripOfEveryTileNumber) {
  scratch s;
  std::string every(4096, '\0');
  // 37 is odd and so shares no factor with 256, which makes each run of 256 cells hold all 256
  // tile numbers once, in an order that is not simply counting up. Over 4096 cells each number
  // appears 16 times.
  for (std::size_t i = 0; i < every.size(); ++i) every[i] = static_cast<char>((i * 37) % 256);
  s.put("terrain.dat", tilefile(256));
  s.put("ab.fld", every);
  ASSERT_EQ(s("fld2tmx", {"ab"}).status, 0);
  // The field goes before the way back, or a tmx2fld that wrote nothing would leave the first
  // field in place and pass.
  fs::remove(s / "ab.fld");
  ASSERT_EQ(s("tmx2fld", {"ab"}).status, 0);
  EXPECT_TRUE(s.get("ab.fld") == every);
}

// Hostile maps: each refused with its line, status 1, the field untouched.

struct hostilemap {
  // The error text is compared in full, except that an empty one stands for input whose exact
  // message isn't fixed; then only its shape is checked.
  std::string title, file, bytes, err;
};
// GoogleTest finds this by its name and parameter type when it prints a parameter. Without it, the
// whole struct would be dumped as raw bytes.
void PrintTo(const hostilemap& h, std::ostream* os) { *os << h.title; }

std::vector<hostilemap> hostilemaps() {
  const auto gids = gidsof(mixedfield(83));
  const std::string csv = "  <data encoding=\"csv\">" + csvof(gids) + "</data>\n";
  // Takes the good field and swaps a single cell, so the refusal can come from that cell alone.
  // The cell number sets the place in the message: cell 65 is row 65 / 64 = 1, column 65 % 64 = 1.
  auto with = [&](std::size_t at, std::uint32_t g) {
    auto v = gids;
    v[at] = g;
    return tmxof(v, {"base64", "zlib"});
  };
  // The same for several cells at once, to check that the first in cell order is named and the
  // rest are counted.
  auto withcells = [&](std::vector<std::pair<std::size_t, std::uint32_t>> cells) {
    auto v = gids;
    for (const auto& [at, g] : cells) v[at] = g;
    return tmxof(v, {"base64", "zlib"});
  };
  // Cells of the second tileset (first gid 40) after the first such one.
  const auto foreign = std::count_if(gids.begin(), gids.end(), [](std::uint32_t g) { return g >= 40; }) - 1;
  std::string infinite = tmxwith(csv);
  // The 12 is the length of infinite="0". The replacement is as long, so the rest of the map stays
  // where it was.
  infinite.replace(infinite.find("infinite=\"0\""), 12, "infinite=\"1\"");
  // One cell short of a field: 4095 numbers as CSV or elements, and 4095 * 4 = 16380 bytes when
  // raw.
  std::vector<std::uint32_t> shortlayer(gids.begin(), gids.end() - 1);
  // Nine MiB of spaces, over the 8 MiB limit, so the size is to be reported and not the lack of a
  // map in it.
  const std::string big(9u << 20, ' ');
  // Holds 64 MiB of one repeated byte, which zlib packs small enough for the file to stay under
  // the size limit. The refusal must therefore come from the decompressing itself, once it yields
  // more than the 16384 bytes of a field's layer.
  std::string bomb = tmxwith("  <data encoding=\"base64\" compression=\"zlib\">" +
                             base64(compressed(std::string(64u << 20, '\x01'), "zlib")) + "</data>\n");
  std::string cut = tmxof(gids, {"csv", ""});
  // The cut falls inside the CSV, so the parser runs out of input. The expected place is worked
  // out from the text: line is one more than its line breaks, and column is its length less the
  // position of the last break, which points just past the final byte.
  cut.resize(cut.size() / 2);
  std::string junk(5000, '\0');
  // The bytes come from a formula, so the junk is the same on each run and a failure can be
  // repeated.
  for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 7919) >> 3);
  // In the cases below, Tiled's flip flags are the top bits of a gid: 0x80000003 is gid 3 flipped,
  // and 0x20000003 is gid 3 with the diagonal flag. Gid 257 less the first gid 1 is tile 256, one
  // past what a byte can hold. Places in cell messages count from 0, while lines and columns of
  // XML and JSON errors count from 1.
  return {
      {"not a map", "ab.tmx", "<?xml version=\"1.0\"?>\n<tileset name=\"x\"/>\n",
       "ab.tmx:2:1: not a Tiled map: the document is a <tileset>, not a <map>\n"},
      {"JSON not a map", "ab.tmj", "{\"type\":\"tileset\"}", "ab.tmj: not a Tiled map\n"},
      {"infinite", "ab.tmx", infinite,
       "ab.tmx: the map is infinite; in Tiled, untick Infinite in Map > Map Properties, then save it again\n"},
      {"32 x 64", "ab.tmx", tmxwith(csv, " <tileset firstgid=\"1\" source=\"t.tsx\"/>\n", "width=\"32\" height=\"64\""),
       "ab.tmx: the map is 32 x 64 cells; a field is 64 x 64\n"},
      {"two tile layers", "ab.tmx",
       tmxwith(csv, " <tileset firstgid=\"1\" source=\"t.tsx\"/>\n", "width=\"64\" height=\"64\"",
               " <layer id=\"2\" name=\"more\" width=\"64\" height=\"64\">\n" + csv + " </layer>\n"),
       "ab.tmx: the map has 2 tile layers; a field is one tile layer\n"},
      {"no tileset", "ab.tmx", tmxwith(csv, ""), "ab.tmx: the map has no tileset\n"},
      {"empty cell", "ab.tmx", with(65, 0), "ab.tmx: empty cell at row 1, column 1 (x 1, y 1)\n"},
      {"flipped tile", "ab.tmx", with(130, 0x80000003),
       "ab.tmx: flipped or rotated tile at row 2, column 2 (x 2, y 2)\n"},
      {"rotated tile", "ab.tmx", with(4095, 0x20000003),
       "ab.tmx: flipped or rotated tile at row 63, column 63 (x 63, y 63)\n"},
      {"tile 256", "ab.tmx", with(64 * 5 + 2, 257),
       "ab.tmx: tile 256 at row 5, column 2 (x 2, y 5) is past tile 255\n"},
      {"another tileset", "ab.tmx",
       tmxwith(csv, " <tileset firstgid=\"1\" source=\"t.tsx\"/>\n <tileset firstgid=\"40\" source=\"u.tsx\"/>\n"),
       "ab.tmx: a tile of another tileset at row 0, column 6 (x 6, y 0); " + std::to_string(foreign) +
           " more cells no field can hold\n"},
      {"cells of every fault, the first named and the others counted", "ab.tmx",
       withcells({{3, 0}, {70, 0x40000001}, {4000, 300}}),
       "ab.tmx: empty cell at row 0, column 3 (x 3, y 0); 2 more cells no field can hold\n"},
      {"unknown encoding", "ab.tmx", tmxwith("  <data encoding=\"hex\">00</data>\n"),
       "ab.tmx: unknown layer encoding \"hex\"\n"},
      {"unknown compression", "ab.tmx", tmxwith("  <data encoding=\"base64\" compression=\"lz4\">AAAA</data>\n"),
       "ab.tmx: unknown layer compression \"lz4\"\n"},
      {"bad base64", "ab.tmx", tmxwith("  <data encoding=\"base64\">AB$D</data>\n"),
       "ab.tmx: layer data is not valid base64\n"},
      {"corrupt zlib", "ab.tmx",
       tmxwith("  <data encoding=\"base64\" compression=\"zlib\">" + base64("not zlib at all") + "</data>\n"),
       "ab.tmx: layer data does not decompress (zlib)\n"},
      {"corrupt zstd", "ab.tmx",
       tmxwith("  <data encoding=\"base64\" compression=\"zstd\">" + base64("not zstd at all") + "</data>\n"),
       "ab.tmx: layer data does not decompress (zstd)\n"},
      {"a zip bomb stops at a field's bytes", "ab.tmx", bomb,
       "ab.tmx: layer data holds more than 4096 cells; a field has 4096\n"},
      {"raw layer short by a cell", "ab.tmx", tmxof(shortlayer, {"base64", ""}),
       "ab.tmx: layer data holds 16380 bytes; a field's layer has 16384\n"},
      {"CSV short by a cell", "ab.tmx", tmxof(shortlayer, {"csv", ""}),
       "ab.tmx: layer data holds 4095 cells; a field has 4096\n"},
      {"tile elements short by a cell", "ab.tmx", tmxof(shortlayer, {"xml", ""}),
       "ab.tmx: layer data holds 4095 cells; a field has 4096\n"},
      {"CSV non-number", "ab.tmx", tmxwith("  <data encoding=\"csv\">1,2,x3,4</data>\n"),
       "ab.tmx: layer data has \"x3\" where a tile number belongs, at row 0, column 2 (x 2, y 0)\n"},
      {"an undeclared entity in the CSV", "ab.tmx",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE map SYSTEM \"map.dtd\">\n"
       "<map width=\"64\" height=\"64\"><tileset firstgid=\"1\" source=\"t.tsx\"/>"
       "<layer><data encoding=\"csv\">3,3&foo;7</data></layer></map>\n",
       "ab.tmx:3:98: undeclared entity &foo; where a map has none\n"},  // at the &
      {"JSON non-number in the middle of the list", "ab.tmj",
       "{\"type\":\"map\",\"width\":64,\"height\":64,\"tilesets\":[{\"firstgid\":1}],\"layers\":[{\"type\":"
       "\"tilelayer\",\"data\":[1,1,1,\"7\",1]}]}",
       "ab.tmj: layer data has \"7\" where a tile number belongs, at row 0, column 3 (x 3, y 0)\n"},
      {"JSON non-number", "ab.tmj",
       "{\"type\":\"map\",\"width\":64,\"height\":64,\"tilesets\":[{\"firstgid\":1}],\"layers\":[{\"type\":"
       "\"tilelayer\",\"data\":[1,-2]}]}",
       "ab.tmj: layer data has -2 where a tile number belongs, at row 0, column 1 (x 1, y 0)\n"},
      {"XML not well-formed", "ab.tmx", "<?xml version=\"1.0\"?>\n<map width=\"64\">\n <layer></map>\n",
       "ab.tmx:3:11: XML error: mismatched tag\n"},  // at the name in </map>
      {"JSON not well-formed", "ab.tmj", "{\"type\":\"map\",\n \"width\":64,]\n",
       "ab.tmj:2:13: JSON error: not well-formed\n"},
      {"entities", "ab.tmx",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE map [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>\n<map/>\n",
       "ab.tmx:2:15: entity declarations are not accepted\n"},  // where the [ declarations ] begin
      {"an external entity", "ab.tmx",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE map [<!ENTITY x SYSTEM \"/etc/passwd\">]>\n<map>&x;</map>\n",
       "ab.tmx:2:15: entity declarations are not accepted\n"},  // where the [ declarations ] begin
      {"A DOCTYPE without entities, as old maps have", "ab.tmx",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE map SYSTEM \"http://mapeditor.org/dtd/1.0/map.dtd\">\n<tileset/>\n",
       "ab.tmx:3:1: not a Tiled map: the document is a <tileset>, not a <map>\n"},
      {"JSON nested too deep", "ab.tmj", std::string(100000, '[') + std::string(100000, ']'),
       "ab.tmj: JSON nested deeper than a map is\n"},
      {"over 8 MiB", "ab.tmx", big, "ab.tmx: larger than 8 MiB, no map of a field\n"},
      {"cut short", "ab.tmx", cut,
       "ab.tmx:" + std::to_string(1 + std::count(cut.begin(), cut.end(), '\n')) + ":" +
           std::to_string(cut.size() - cut.rfind('\n')) + ": XML error: no element found\n"},
      {"random bytes", "ab.tmx", junk, ""},
      {"empty file", "ab.tmj", "", "ab.tmj:1:1: JSON error: not well-formed\n"},
  };
}

class Tmx2fldHostile : public testing::TestWithParam<hostilemap> {};

TEST_P(Tmx2fldHostile, RefusedWithItsLineAndTheFieldLeftAlone) {
  const hostilemap& c = GetParam();
  scratch s;
  s.put(c.file, c.bytes);
  // An older field is in place before the run, so a tool that opened its output before checking
  // the map would show up as an emptied or changed file.
  s.put("ab.fld", "an older field");
  run r = s("tmx2fld", {"ab"});
  EXPECT_EQ(r.status, 1);
  // Where no exact text is set, the message must still begin with the map's name and a colon and
  // be a single line.
  if (c.err.empty()) {
    EXPECT_TRUE(r.err.starts_with(c.file + ":") && std::count(r.err.begin(), r.err.end(), '\n') == 1) << r.err;
  } else {
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(s.get("ab.fld"), "an older field");
  // The map and the old field and nothing else: a temporary file left behind by a refused run
  // would make it three.
  EXPECT_EQ(s.files().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Tmx2fldHostile, testing::ValuesIn(hostilemaps()), paramname<hostilemap>);

TEST(Tmx2fld, NoMapAndOutputFailures) {
  scratch s;
  EXPECT_EQ(s("tmx2fld", {"ab"}).err, "Failed to open map file ab.tmx, ab.tmj or ab.json: No such file or directory\n");
  s.put("ab.tmx", tmxof(gidsof(mixedfield(5)), {"csv", ""}));
  // Writing to /dev/full fails with "No space left on device", so the link turns an ordinary save
  // into a full disk. The exit status for a failed write is 255, apart from the 1 of a refused
  // map.
  fs::create_symlink("/dev/full", s / "ab.fld");
  run r = s("tmx2fld", {"ab"});
  EXPECT_EQ(r.err, "Failed to write field file ab.fld: No space left on device\n");
  EXPECT_EQ(r.status, 255);
}

// With Tiled itself

struct tiledrun {
  // Both programs are needed, since some tests save maps with tiled and others draw them with
  // tmxrasterizer. Where either is absent the tests that ask for them are skipped.
  static bool installed() { return !onpath("tiled").empty() && !onpath("tmxrasterizer").empty(); }
  // Returns what std::system gives, so 0 means success and the other values are not plain exit
  // codes. The arguments go to the shell as they are and are split there, while the folder stands
  // in single quotes. The offscreen platform lets Qt run without a display. Both output streams
  // land in tiled.log inside the folder, and each run overwrites the log of the one before.
  static int run(const fs::path& dir, const std::string& args) {
    const std::string cmd = "cd '" + dir.string() + "' && QT_QPA_PLATFORM=offscreen " + args + " > tiled.log 2>&1";
    return std::system(cmd.c_str());
  }
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in. It has to
// be the test's own body that returns, so use it directly there, before the work that needs Tiled.
#define NEEDS_TILED() \
  if (!tiledrun::installed()) GTEST_SKIP() << "Tiled is not installed (apt-get install tiled)"

TEST(WithTiled, TmxrasterizerDrawsWhatGridpicDraws) {
  NEEDS_TILED();
  const std::string sample = std::string(GRIDKIT_DATA_DIR) + "/";
  std::string every(4096, '\0');
  // Counts through the tile numbers, four rows of 64 to a round, so the picture contains each of
  // the 256 tiles.
  for (std::size_t i = 0; i < every.size(); ++i) every[i] = static_cast<char>(i % 256);
  for (const char* f : {"hello", "island", "every"}) {
    SCOPED_TRACE(f);
    scratch s;
    for (const char* d : {"terrain.tlb", "kavro.fon", "zmap.txt"}) fs::copy_file(sample + d, s / d);
    ASSERT_EQ(s("tilebake", {}).status, 0);
    const std::string name = f;
    if (name == "hello") {
      ASSERT_EQ(s("gridtext", {"hello", "GRIDKIT"}).status, 0);
    } else if (name == "island") {
      ASSERT_EQ(s("gridrand", {"island", "00"}).status, 0);
    } else {
      s.put("every.fld", every);
    }
    ASSERT_EQ(s("fld2tmx", {f}).status, 0);
    ASSERT_EQ(s("gridpic", {f}).status, 0);
    ASSERT_EQ(tiledrun::run(s.dir(), std::string("tmxrasterizer ") + f + ".tmx drawn.png"), 0) << s.get("tiled.log");
    const rgbpicture drawn = readpng(s / "drawn.png"), pic = rgbofbmp(s.get(std::string(f) + ".bmp"));
    // A field is 64 cells of 16 pixels each way, hence 1024. The size is checked first so that a
    // picture drawn at another scale is reported as that and not as differing pixels.
    ASSERT_EQ(drawn.width, 1024u);
    ASSERT_EQ(drawn.height, 1024u);
    EXPECT_TRUE(drawn.rgb == pic.rgb) << "the pictures differ";
  }
}

TEST(WithTiled, TiledSavesEveryLayerFormatAndTmx2fldReadsItBack) {
  NEEDS_TILED();
  scratch s;
  s.put("terrain.dat", tilefile(256));
  const std::string fld = mixedfield(256);
  s.put("ab.fld", fld);
  // The maps made below refer to terrain.tsx, which Tiled must find beside them. This run puts it
  // and its picture there.
  ASSERT_EQ(s("fld2tmx", {"ab"}).status, 0);
  const auto gids = gidsof(fld);
  for (const mapform& f : xmlforms) {
    SCOPED_TRACE(formname(f));
    s.put("in.tmx", tmxof(gids, f));
    ASSERT_EQ(tiledrun::run(s.dir(), "tiled --export-map tmx in.tmx out.tmx"), 0) << s.get("tiled.log");
    const std::string out = s.get("out.tmx");
    // The maps this test writes carry no tiledversion attribute, so finding one shows that out.tmx
    // is Tiled's own writing and not a copy of the input.
    EXPECT_NE(out.find("tiledversion="), std::string::npos) << "Tiled wrote it";
    const std::string attr = f.encoding == "xml" ? "<data>" : "encoding=\"" + f.encoding + "\"";
    EXPECT_NE(out.find(attr), std::string::npos) << "Tiled kept the layer format";
    if (!f.compression.empty()) {
      EXPECT_NE(out.find("compression=\"" + f.compression + "\""), std::string::npos);
    }
    // Renamed so that the bare name "back" leads to this map and to back.fld.
    fs::rename(s / "out.tmx", s / "back.tmx");
    ASSERT_EQ(s("tmx2fld", {"back"}).status, 0);
    EXPECT_TRUE(s.get("back.fld") == fld);
    // Both go before the next round. A field left from this round would make the next one pass
    // even if nothing were written, and a back.tmx left beside a later back.json would make the
    // name "back" ambiguous.
    fs::remove(s / "back.tmx"), fs::remove(s / "back.fld");
  }
  for (const char* how : {"--export-map json ab.tmx back.json", "--embed-tilesets --export-map json ab.tmx back.json",
                          "--embed-tilesets --export-map tmx ab.tmx back.tmx"}) {
    SCOPED_TRACE(how);
    ASSERT_EQ(tiledrun::run(s.dir(), std::string("tiled ") + how), 0) << s.get("tiled.log");
    ASSERT_EQ(s("tmx2fld", {"back"}).status, 0);
    EXPECT_TRUE(s.get("back.fld") == fld);
    // Each round leaves either a JSON or a TMX map. fs::remove returns false for the one that is
    // not there and does not throw, so one list serves both.
    for (const char* f : {"back.json", "back.tmx", "back.fld"}) fs::remove(s / f);
  }
}

TEST(WithTiled, TheTilesetShowsEveryTileWithItsType) {
  NEEDS_TILED();
  scratch s;
  s.put("terrain.dat", tilefile(256));
  s.put("ab.fld", mixedfield(3));
  ASSERT_EQ(s("fld2tmx", {"ab"}).status, 0);
  ASSERT_EQ(tiledrun::run(s.dir(), "tiled --export-tileset json terrain.tsx terrain.json"), 0) << s.get("tiled.log");
  const std::string j = s.get("terrain.json");
  EXPECT_NE(j.find("\"tilecount\":256"), std::string::npos);
  // Moves on by one character after each hit, so none is missed.
  const auto count = [&j](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = j.find(what); at != std::string::npos; at = j.find(what, at + 1)) ++n;
    return n;
  };
  // One objecttype property for each of the 256 tiles, neither fewer nor doubled.
  EXPECT_EQ(count("\"name\":\"objecttype\""), 256u);
  EXPECT_EQ(count("\"type\":\"vegetation\""), 47u);  // as the overview's table has them
  EXPECT_NE(j.find("\"id\":44"), std::string::npos);
  EXPECT_NE(j.find("\"type\":\"water\""), std::string::npos);
}

// The extension that opens and saves fields in Tiled, in a scratch home's
// extensions folder, with this build's tools first on the PATH.
struct withextension {
  scratch home;
  // The folders must exist before Tiled starts, since it looks for extensions as it loads. They
  // live in the scratch home, so the real user's settings and extensions stay out of the tests,
  // and the object has to outlive each run that uses it.
  withextension() {
    fs::create_directories(home / ".config/tiled/extensions");
    fs::copy_file(GRIDKIT_EXTENSION, home / ".config/tiled/extensions/gridkit-field.js");
    fs::create_directory(home / "run");  // Qt's runtime folder, private, so that Qt has nothing to say of it
    fs::permissions(home / "run", fs::perms::owner_all);
  }
  // HOME leads Tiled to the extensions folder made above, and the PATH order makes the extension
  // start the tools of this build before installed ones of the same name. GRIDKIT_BIN_DIR is a
  // string literal joined to its neighbours when compiled. The result and the log work as in
  // tiledrun::run.
  int run(const fs::path& dir, const std::string& args) const {
    const std::string cmd = "cd '" + dir.string() + "' && HOME='" + home.dir().string() + "' XDG_RUNTIME_DIR='" +
                            (home / "run").string() + "' PATH='" GRIDKIT_BIN_DIR ":" + std::getenv("PATH") +
                            "' QT_QPA_PLATFORM=offscreen tiled " + args + " > tiled.log 2>&1";
    return std::system(cmd.c_str());
  }
};

// A folder with the sample tiles baked, as a user has it.
void bakedsample(const scratch& s) {
  const std::string sample = std::string(GRIDKIT_DATA_DIR) + "/";
  for (const char* d : {"terrain.tlb", "kavro.fon", "zmap.txt"}) fs::copy_file(sample + d, s / d);
  // A failed ASSERT in a helper returns from the helper only. The calling test is marked as failed
  // but goes on, so failures after this one may just be its consequences.
  ASSERT_EQ(s("tilebake", {}).status, 0);
}

// A field ab.fld as fld2tmx leaves it: its map, tileset and picture beside it.
void mappedfield(const scratch& s, const std::string& fld) {
  // Tiles and field must both be in place before fld2tmx runs, as it refuses to start without
  // either. Afterwards the folder holds ab.tmx, terrain.tsx and terrain.png too.
  s.put("terrain.dat", tilefile(256));
  s.put("ab.fld", fld);
  ASSERT_EQ(s("fld2tmx", {"ab"}).status, 0);
}

// Looks for names that begin with a dot, in the folder itself and not below it. The tests here put
// no such file there themselves, so one found after a run was left by the run.
bool scratchleft(const scratch& s) {
  for (const auto& e : fs::directory_iterator(s.dir()))
    if (e.path().filename().string().starts_with(".")) return true;
  return false;
}

TEST(TiledExtension, TiledListsTheFieldFormat) {
  NEEDS_TILED();
  withextension x;
  scratch s;
  ASSERT_EQ(x.run(s.dir(), "--export-formats"), 0);
  // The line break put in front lets the line be found even when it is the first of the log, and
  // the one behind it keeps a longer format name that starts with fld from matching.
  EXPECT_NE(("\n" + s.get("tiled.log")).find("\n fld\n"), std::string::npos) << s.get("tiled.log");
  // The name the Open and Save dialogs show, the format's name followed by
  // the file pattern Tiled adds: what the extension registers, recorded by
  // a second extension that runs it in Tiled's own script engine.
  x.home.put(".config/tiled/extensions/zz-probe.js",
        "(function () {\n"
        "  var file = new TextFile(FileInfo.joinPaths(tiled.extensionsPath, 'gridkit-field.js'), TextFile.ReadOnly);\n"
        "  var text = file.readAll();\n"
        "  file.close();\n"
        "  var recorder = { registerMapFormat: function (shortName, format) {\n"
        "    console.log('filter: ' + format.name + ' (*.' + format.extension + ')');\n"
        "  } };\n"
        "  new Function('tiled', text)(recorder);\n"
        "})();\n");
  ASSERT_EQ(x.run(s.dir(), "--export-formats"), 0);
  EXPECT_NE(s.get("tiled.log").find("filter: gridkit field (*.fld)\n"), std::string::npos) << s.get("tiled.log");
}

TEST(TiledExtension, AnOpenedFieldIsTheFieldAndTmxrasterizerDrawsItAsGridpic) {
  // The first open makes the tileset as fld2tmx does; the map refers to it.
  NEEDS_TILED();
  withextension x;
  std::string every(4096, '\0');
  for (std::size_t i = 0; i < every.size(); ++i) every[i] = static_cast<char>(i % 256);
  for (const char* f : {"hello", "island", "every"}) {
    SCOPED_TRACE(f);
    scratch s, byhand;
    bakedsample(s);
    const std::string name = f;
    if (name == "hello")
      ASSERT_EQ(s("gridtext", {"hello", "GRIDKIT"}).status, 0);
    else if (name == "island")
      ASSERT_EQ(s("gridrand", {"island", "00"}).status, 0);
    else
      s.put("every.fld", every);
    ASSERT_EQ(x.run(s.dir(), "--export-map tmx " + name + ".fld out.tmx"), 0) << s.get("tiled.log");
    EXPECT_NE(s.get("out.tmx").find("<tileset firstgid=\"1\" source=\"terrain.tsx\"/>"), std::string::npos);
    EXPECT_FALSE(scratchleft(s));
    // The tileset and its picture as fld2tmx writes them.
    byhand.put("terrain.dat", s.get("terrain.dat"));
    // The field has another name here, which must make no difference: the tileset and the picture
    // depend on the tile file and not on the field's name.
    byhand.put("f.fld", s.get(name + ".fld"));
    ASSERT_EQ(byhand("fld2tmx", {"f"}).status, 0);
    EXPECT_EQ(s.get("terrain.tsx"), byhand.get("terrain.tsx"));
    EXPECT_EQ(s.get("terrain.png"), byhand.get("terrain.png"));
    // The same 4096 bytes back, and gridpic's pixels.
    ASSERT_EQ(s("tmx2fld", {"out.tmx", "back"}).status, 0);
    EXPECT_TRUE(s.get("back.fld") == s.get(name + ".fld"));
    ASSERT_EQ(s("gridpic", {f}).status, 0);
    // Drawing goes through plain tmxrasterizer without the extension, since out.tmx is an ordinary
    // map by now.
    ASSERT_EQ(tiledrun::run(s.dir(), "tmxrasterizer out.tmx drawn.png"), 0) << s.get("tiled.log");
    EXPECT_TRUE(readpng(s / "drawn.png").rgb == rgbofbmp(s.get(name + ".bmp")).rgb) << "the pictures differ";
  }
}

TEST(TiledExtension, AnOpenedFieldUsesTheUsersOwnTileset) {
  NEEDS_TILED();
  withextension x;
  scratch s;
  bakedsample(s);
  ASSERT_EQ(s("gridrand", {"island", "00"}).status, 0);
  ASSERT_EQ(s("fld2tmx", {"island"}).status, 0);
  // What a user adds in Tiled's tileset editor: a property and a terrain set.
  std::string tsx = s.get("terrain.tsx");
  const auto image = tsx.find(" <image");
  // Goes in ahead of <image>, where Tiled writes a tileset's properties; the terrain sets below go
  // in at the end, before the closing tag.
  tsx.insert(image, " <properties>\n  <property name=\"mine\" value=\"kept\"/>\n </properties>\n");
  tsx.insert(tsx.find("</tileset>"),
             " <wangsets>\n  <wangset name=\"shore\" type=\"corner\" tile=\"-1\">\n"
             "   <wangcolor name=\"sand\" color=\"#ff0000\" tile=\"-1\" probability=\"1\"/>\n"
             "  </wangset>\n </wangsets>\n");
  s.put("terrain.tsx", tsx);
  // Embedding the tileset puts its contents into out.json. Without that the map would name
  // terrain.tsx only, and the search for the property and the terrain set could find nothing.
  ASSERT_EQ(x.run(s.dir(), "--export-map --embed-tilesets json island.fld out.json"), 0) << s.get("tiled.log");
  const std::string j = s.get("out.json");
  EXPECT_NE(j.find("\"mine\""), std::string::npos) << "the user's property";
  EXPECT_NE(j.find("\"shore\""), std::string::npos) << "the user's terrain set";
  EXPECT_EQ(s.get("terrain.tsx"), tsx) << "the tileset is left as the user made it";
}

// The tileset fld2tmx makes for 256 tiles.
std::string sampletileset() {
  scratch t;
  t.put("terrain.dat", tilefile(256));
  // EXPECT and not ASSERT, because ASSERT returns without a value and so can't be used in a
  // function that returns a string. With --tileset, fld2tmx needs no field.
  EXPECT_EQ(t("fld2tmx", {"--tileset"}).status, 0);
  return t.get("terrain.tsx");
}

TEST(TiledExtension, AnOpenedFieldRemakesATilesetsMissingPicture) {
  // The user's tileset stays; its picture comes back as fld2tmx makes it.
  NEEDS_TILED();
  withextension x;
  scratch s, byhand;
  // The added XML comment sets this tileset apart from a newly made one. If the extension wrote
  // the tileset again along with the picture, the comment would be lost.
  const std::string tsx = sampletileset() + "<!-- the user's -->\n";
  s.put("terrain.dat", tilefile(256));
  s.put("ab.fld", mixedfield(7));
  s.put("terrain.tsx", tsx);
  ASSERT_EQ(x.run(s.dir(), "--export-map tmx ab.fld out.tmx"), 0) << s.get("tiled.log");
  byhand.put("terrain.dat", tilefile(256));
  ASSERT_EQ(byhand("fld2tmx", {"--tileset"}).status, 0);
  EXPECT_TRUE(s.has("terrain.png") && s.get("terrain.png") == byhand.get("terrain.png"));
  EXPECT_EQ(s.get("terrain.tsx"), tsx);
  ASSERT_EQ(s("tmx2fld", {"out.tmx", "back"}).status, 0);
  EXPECT_TRUE(s.get("back.fld") == mixedfield(7));
}

TEST(TiledExtension, FieldsThatCannotBeOpenedSayWhy) {
  NEEDS_TILED();
  withextension x;
  // The short field has 100 bytes: row 0 takes 64 and the remaining 36 end in row 1, hence "cut
  // short in row 1". The other two cases differ in what is absent beside a whole field, and each
  // has its own line saying what to do.
  const std::tuple<const char*, std::map<std::string, std::string>, std::string> cases[] = {
      {"a short field",
       {{"terrain.dat", tilefile(256)}, {"ab.fld", std::string(100, '\1')}},
       "ab.fld: 100 bytes, cut short in row 1; a field is 4096 bytes"},
      {"no tileset and no tile file",
       {{"ab.fld", mixedfield(5)}},
       "ab.fld: neither terrain.tsx nor terrain.dat is beside it, to show its tiles (run tilebake first)"},
      {"a tileset without its picture, and no tile file",
       {{"ab.fld", mixedfield(5)}, {"terrain.tsx", sampletileset()}},
       "ab.fld: terrain.tsx is beside it but its picture terrain.png is not, and there is no terrain.dat to make it "
       "from (run tilebake first)"},
  };
  for (const auto& [title, files, line] : cases) {
    SCOPED_TRACE(title);
    scratch s;
    for (const auto& [n, b] : files) s.put(n, b);
    // Tiled itself must fail, not just print the line, and must leave no out.tmx that could be
    // taken for the field's map.
    EXPECT_NE(x.run(s.dir(), "--export-map tmx ab.fld out.tmx"), 0);
    EXPECT_NE(s.get("tiled.log").find(line), std::string::npos) << s.get("tiled.log");
    EXPECT_FALSE(s.has("out.tmx"));
    EXPECT_FALSE(scratchleft(s));
  }
}

TEST(TiledExtension, SavingAFieldGivesTmx2fldsBytesForEveryMapTiledWrites) {
  NEEDS_TILED();
  withextension x;
  scratch s;
  const std::string fld = mixedfield(256);
  mappedfield(s, fld);
  const auto gids = gidsof(fld);
  // Twelve maps in the end: six XML forms, five JSON forms and one that Tiled saved with its
  // tileset inside.
  std::vector<std::pair<std::string, std::string>> maps;  // file name, bytes
  for (const mapform& f : xmlforms) maps.push_back({"in.tmx", tmxof(gids, f)});
  for (const mapform& f : jsonforms) maps.push_back({"in.tmj", tmjof(gids, f)});
  ASSERT_EQ(tiledrun::run(s.dir(), "tiled --embed-tilesets --export-map tmx ab.tmx embedded.tmx"), 0);
  maps.push_back({"in.tmx", s.get("embedded.tmx")});
  for (const auto& [file, bytes] : maps) {
    SCOPED_TRACE(file + ": " + bytes.substr(bytes.find("data"), 40));
    s.put(file, bytes);
    // tmx2fld on the same map is the yardstick, so the extension is held to that tool's result and
    // not to a second copy of the rules.
    ASSERT_EQ(s("tmx2fld", {file, "want"}).status, 0);
    ASSERT_EQ(x.run(s.dir(), "--export-map fld " + file + " out.fld"), 0) << s.get("tiled.log");
    EXPECT_TRUE(s.get("out.fld") == s.get("want.fld"));
    EXPECT_FALSE(scratchleft(s));
    // out.fld has to go because saving over a field keeps its tail and mode, and a leftover with
    // the right bytes would hide a round that wrote nothing. The map goes too, since its name is
    // used again.
    fs::remove(s / file), fs::remove(s / "out.fld"), fs::remove(s / "want.fld");
  }
}

TEST(TiledExtension, SavingKeepsAFieldsTailAndModeAndRefusesAsTmx2fldDoes) {
  NEEDS_TILED();
  withextension x;
  scratch s;
  const std::string fld = mixedfield(100);
  mappedfield(s, fld);
  // A stored field with a tail and its own mode.
  s.put("out.fld", std::string(4096, 'o') + "a stored tail");
  // 0640 differs from the 0600 that tmx2fld gives a new field, so the check below can tell a kept
  // mode from a fresh one.
  fs::permissions(s / "out.fld", fs::perms(0640));
  ASSERT_EQ(x.run(s.dir(), "--export-map fld ab.tmx out.fld"), 0) << s.get("tiled.log");
  EXPECT_EQ(s.get("out.fld"), fld + "a stored tail");
  EXPECT_EQ(fs::status(s / "out.fld").permissions(), fs::perms(0640));
  // Maps Tiled loads and no field can be: Tiled fails with tmx2fld's line
  // and nothing is written.
  auto gids = gidsof(fld);
  // Cell 70 is row 1, column 6, as 70 = 64 + 6, and the messages below name that place.
  gids[70] = 0;
  s.put("empty.tmx", tmxof(gids, {"csv", ""}));
  // The top bit is Tiled's horizontal flip flag, and the rest is gid 5.
  gids[70] = 0x80000005;
  s.put("flipped.tmx", tmxof(gids, {"csv", ""}));
  const std::pair<const char*, const char*> refusals[] = {
      {"empty.tmx", ": empty cell at row 1, column 6 (x 6, y 1)"},
      {"flipped.tmx", ": flipped or rotated tile at row 1, column 6 (x 6, y 1)"},
  };
  for (const auto& [map, line] : refusals) {
    SCOPED_TRACE(map);
    // The folder is recorded before the run and compared after it, without tiled.log, which each
    // run writes anew. This catches a new.fld as well as a change to some other file.
    const auto before = s.files();
    EXPECT_NE(x.run(s.dir(), std::string("--export-map fld ") + map + " new.fld"), 0);
    EXPECT_NE(s.get("tiled.log").find(line), std::string::npos) << s.get("tiled.log");
    auto after = s.files();
    after.erase("tiled.log");
    auto was = before;
    was.erase("tiled.log");
    EXPECT_EQ(after, was) << "something was written";
    EXPECT_FALSE(scratchleft(s));
  }
}

// The sample data's tileset and world, as Tiled reads them.

// An extension of the test's own: Tiled hands it the tileset or the map it
// opened to "export", and it writes what Tiled's scripting reads of the
// terrain sets: each set's name, type and colours, then each tile of it
// with its wangId, tile by tile.
constexpr char terrainprobe_js[] = R"js(
function dump(tileset) {
  var lines = [];
  var types = {};
  types[WangSet.Corner] = "corner", types[WangSet.Edge] = "edge", types[WangSet.Mixed] = "mixed";
  for (var s = 0; s < tileset.wangSets.length; ++s) {
    var set = tileset.wangSets[s];
    var names = [];
    for (var c = 1; c <= set.colorCount; ++c) names.push(set.colorName(c));
    lines.push("set " + set.name + " " + types[set.type] + " " + names.join(","));
    for (var t = 0; t < tileset.tileCount; ++t) {
      var id = set.wangId(tileset.tile(t));
      if (id.some(function (v) { return v !== 0; })) lines.push(t + " " + id.join(","));
    }
  }
  return lines.join("\n") + "\n";
}
function save(text, fileName) {
  var f = new TextFile(fileName, TextFile.WriteOnly);
  f.write(text);
  f.commit();
}
tiled.registerTilesetFormat("terrainprobe", { name: "terrain sets (*.sets)", extension: "sets",
  write: function (tileset, fileName) { save(dump(tileset), fileName); } });
tiled.registerMapFormat("terrainprobe", { name: "terrain sets (*.sets)", extension: "sets",
  write: function (map, fileName) {
    save(map.tilesets.length + " " + map.tilesets[0].name + "\n" + dump(map.tilesets[0]), fileName);
  } });
)js";

// What terrain.tsx declares, read plainly from its attributes, in the form
// the probe writes.
std::string declaredsets(const std::string& tsx) {
  // Finds the attribute from the given position on and returns the text up to the closing quote.
  // The 3 stands for the space, the equals sign and the opening quote: for "name" the value starts
  // 7 characters after the hit. The attribute must be present in the tag, because the search does
  // not stop at the tag's end and would go on into later ones.
  auto attr = [&tsx](std::size_t at, const std::string& name) {
    const std::size_t from = tsx.find(" " + name + "=\"", at) + name.size() + 3;
    return tsx.substr(from, tsx.find('"', from) - from);
  };
  std::string out;
  // Keyed by tile number so that tiles come out in rising order, whatever their order in the
  // tileset. The probe walks the tiles from 0 up, and the two texts are compared as they stand.
  std::map<int, std::string> tiles;
  auto flush = [&] {
    for (const auto& [id, wangid] : tiles) out += std::to_string(id) + " " + wangid + "\n";
    tiles.clear();
  };
  // The heading of the current set while it is being put together. It is held back until its
  // colours are complete, and empty means it has been written already.
  std::string colours;
  // The search also stops at <wangsets>, which none of the branches takes: the space at the end of
  // "<wangset " keeps the plural out.
  for (std::size_t at = tsx.find("<wang"); at != std::string::npos; at = tsx.find("<wang", at + 1)) {
    if (tsx.compare(at, 9, "<wangset ") == 0) {
      // A new set closes the one before. If that set had no tiles its heading is still waiting and
      // is written now; otherwise its tiles are, by flush.
      if (!colours.empty()) out += colours + "\n";
      flush();
      colours = "set " + attr(at, "name") + " " + attr(at, "type") + " ";
    } else if (tsx.compare(at, 11, "<wangcolor ") == 0) {
      // A space at the end means no colour has been added yet, so the first goes in without a
      // comma: "set shore corner " becomes "set shore corner meadow" and then "set shore corner
      // meadow,water".
      colours += (colours.back() == ' ' ? "" : ",") + attr(at, "name");
    } else if (tsx.compare(at, 10, "<wangtile ") == 0) {
      // The first tile of a set shows that the colours are complete, so the heading is written
      // here, ahead of the tiles. Clearing it keeps later tiles from writing it again.
      if (!colours.empty()) out += colours + "\n", colours.clear();
      tiles[std::stoi(attr(at, "tileid"))] = attr(at, "wangid");
    }
  }
  // The tiles of the last set are still held, as no further <wangset> comes to release them.
  flush();
  return out;
}

// Tiled with the field extension and the probe.
struct withprobe : withextension {
  // The base class's constructor runs first and has made the extensions folder by the time the
  // probe is written into it.
  withprobe() { writefile(home / ".config/tiled/extensions/terrainprobe.js", terrainprobe_js); }
};

TEST(SampleInTiled, TheTilesetLoadsWithoutAWordAndItsTerrainSetsReadBack) {
  NEEDS_TILED();
  withprobe x;
  scratch s;
  const std::string tsx = readfile(fs::path(GRIDKIT_DATA_DIR) / "terrain.tsx");
  s.put("terrain.tsx", tsx);
  ASSERT_EQ(x.run(s.dir(), "--export-tileset terrainprobe terrain.tsx out.sets"), 0) << s.get("tiled.log");
  // An empty log means that neither the tileset nor the two extensions drew a warning from Tiled.
  EXPECT_EQ(s.get("tiled.log"), "") << "Tiled had something to say of the tileset";
  const std::string declared = declaredsets(tsx);
  // The three families, each with at least its 14 transitions and one
  // piece of each colour, as the tileset declares them.
  for (const char* set :
       {"set shore corner meadow,water\n", "set forest corner meadow,forest\n", "set path mixed meadow,road\n"})
    EXPECT_NE(declared.find(set), std::string::npos) << set;
  // Three heading lines, and for each of the three sets 14 transitions and 2 plain pieces: 3 + 3 *
  // 16 = 51 lines at the least.
  EXPECT_GE(std::count(declared.begin(), declared.end(), '\n'), 3 + 3 * 16);
  EXPECT_EQ(s.get("out.sets"), declared);
}

TEST(SampleInTiled, TheWorldOpensWithTheSampleTilesetAndSavesBackByteForByte) {
  NEEDS_TILED();
  withprobe x;
  scratch s, byhand;
  bakedsample(s);
  const fs::path sample = GRIDKIT_DATA_DIR;
  const std::string world = readfile(sample / "world.fld"), tsx = readfile(sample / "terrain.tsx");
  s.put("world.fld", world);
  // The tileset is put in without its picture, so opening the world has to make terrain.png from
  // terrain.dat while leaving the tileset alone.
  s.put("terrain.tsx", tsx);
  ASSERT_EQ(x.run(s.dir(), "--export-map fld world.fld out.fld"), 0) << s.get("tiled.log");
  EXPECT_EQ(s.get("tiled.log"), "");
  EXPECT_TRUE(s.get("out.fld") == world) << "the world came back changed";
  EXPECT_EQ(s.get("terrain.tsx"), tsx) << "the sample tileset is kept";
  EXPECT_FALSE(scratchleft(s));
  // The opened map has the sample tileset, terrain sets and all, and
  // its picture was made as fld2tmx makes it.
  ASSERT_EQ(x.run(s.dir(), "--export-map terrainprobe world.fld out.sets"), 0) << s.get("tiled.log");
  // For a map the probe writes one line more at the top, with the number of tilesets and the name
  // of the first.
  EXPECT_EQ(s.get("out.sets"), "1 terrain\n" + declaredsets(tsx));
  byhand.put("terrain.dat", s.get("terrain.dat"));
  byhand.put("world.fld", world);
  ASSERT_EQ(byhand("fld2tmx", {"world"}).status, 0);
  EXPECT_EQ(s.get("terrain.png"), byhand.get("terrain.png"));
}

TEST(Fld2tmx, KeepsTheSampleTilesetAndDrawsTheWorldWithIt) {
  scratch s;
  bakedsample(s);
  const fs::path sample = GRIDKIT_DATA_DIR;
  const std::string tsx = readfile(sample / "terrain.tsx");
  s.put("terrain.tsx", tsx);
  s.put("world.fld", readfile(sample / "world.fld"));
  run r = s("fld2tmx", {"world"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(s.get("terrain.tsx"), tsx);
  ASSERT_TRUE(s.has("world.tmx") && s.has("terrain.png"));
  // Without its terrain sets and the brush's probabilities, it is the
  // tileset fld2tmx writes: each tile's type its object type.
  scratch fresh;
  fresh.put("terrain.dat", s.get("terrain.dat"));
  ASSERT_EQ(fresh("fld2tmx", {"--tileset"}).status, 0);
  std::string plain = tsx;
  // The 12 covers </wangsets> and its line break, so the whole block goes and no blank line stays
  // behind.
  plain.erase(plain.find(" <wangsets>"), plain.find("</wangsets>\n") + 12 - plain.find(" <wangsets>"));
  // The 14 is the length of the text searched for, which brings the second search to the closing
  // quote. Each pass takes out the attribute with its leading space and searches again, until none
  // is left.
  for (auto at = plain.find(" probability=\""); at != std::string::npos; at = plain.find(" probability=\""))
    plain.erase(at, plain.find('"', at + 14) + 1 - at);
  EXPECT_EQ(plain, fresh.get("terrain.tsx"));
  // Skipped only at this point, so that the checks above run on machines without Tiled too.
  if (!tiledrun::installed()) GTEST_SKIP() << "Tiled is not installed (apt-get install tiled)";
  ASSERT_EQ(s("gridpic", {"world"}).status, 0);
  ASSERT_EQ(tiledrun::run(s.dir(), "tmxrasterizer world.tmx drawn.png"), 0) << s.get("tiled.log");
  EXPECT_TRUE(readpng(s / "drawn.png").rgb == rgbofbmp(s.get("world.bmp")).rgb) << "the pictures differ";
  // Tiled's maps with the tileset and its terrain sets inside them read back.
  for (const char* format : {"tmx", "json"}) {
    SCOPED_TRACE(format);
    // Tiled's format is called json, but the file is named .tmj. Comparing with a std::string
    // compares the letters, where two char pointers would compare addresses.
    const std::string map = std::string("embedded.") + (format == std::string("tmx") ? "tmx" : "tmj");
    ASSERT_EQ(
        tiledrun::run(s.dir(), std::string("tiled --embed-tilesets --export-map ") + format + " world.tmx " + map), 0)
        << s.get("tiled.log");
    EXPECT_NE(s.get(map).find("wang"), std::string::npos) << "the terrain sets are in the map";
    ASSERT_EQ(s("tmx2fld", {map, "back"}).status, 0);
    EXPECT_TRUE(s.get("back.fld") == s.get("world.fld"));
  }
}

TEST(TiledExtension, SavingWritesExactlyTheFileTiledNames) {
  // Whatever the name's case or extension: nothing else is written.
  NEEDS_TILED();
  withextension x;
  const std::string fld = mixedfield(200);
  // Targets in upper and mixed case, with no extension and with another one. An empty "before"
  // means the file is new; otherwise the first 4096 bytes are to be replaced and the tail kept.
  const struct {
    const char* target;
    std::string before;  // "" for none
    std::string after;
  } cases[] = {
      {"ISLAND.FLD", "", fld},
      {"ISLAND.FLD", std::string(4096, 'o') + "its tail", fld + "its tail"},
      {"Island.Fld", "", fld},
      {"island", "", fld},
      {"island", std::string(4096, 'o'), fld},
      {"island.map", "", fld},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + (c.before.empty() ? ", new" : ", over a field"));
    scratch s;
    mappedfield(s, fld);
    if (!c.before.empty()) s.put(c.target, c.before);
    // The expected folder is the one before the save with the target alone changed, so a file
    // saved beside it under a tidied name, such as island.fld, counts as a failure.
    auto want = s.files();
    want[c.target] = c.after;
    ASSERT_EQ(x.run(s.dir(), std::string("--export-map fld ab.tmx ") + c.target), 0) << s.get("tiled.log");
    auto got = s.files();
    got.erase("tiled.log");
    want.erase("tiled.log");
    EXPECT_EQ(got.size(), want.size());
    // One loop finds files that are missing or wrong, the next names those that should not be
    // there. The sizes alone would show that something differs but not what.
    for (const auto& [name, bytes] : want) EXPECT_TRUE(got.count(name) && got[name] == bytes) << name;
    for (const auto& [name, bytes] : got) EXPECT_TRUE(want.count(name)) << "also written: " << name;
  }
}

TEST(Fld2tmx, KeepsAUsersTilesetAndPicture) {
  scratch s;
  s.put("terrain.dat", tilefile(256));
  s.put("ab.fld", mixedfield(9));
  ASSERT_EQ(s("fld2tmx", {"ab"}).status, 0);
  // The user gives a tile a type of their own and repaints the picture from
  // tile 17 on (its first pixel row, where tile 17 begins).
  std::string tsx = s.get("terrain.tsx");
  const auto t5 = tsx.find("<tile id=\"5\" type=\"");
  // The 19 is the length of the text searched for above, so this finds the quote that closes the
  // type, and "-mine" goes in just before it.
  tsx.replace(tsx.find('"', t5 + 19) - 0, 0, "-mine");
  s.put("terrain.tsx", tsx);
  const std::string convert = onpath("convert");
  if (convert.empty()) GTEST_SKIP() << "ImageMagick is not installed (apt-get install imagemagick)";
  // Tile 17: column 1, row 1 of the sheet, its pixel (16, 16) repainted in
  // a colour no palette of the kit's has.
  ASSERT_EQ(std::system(("cd '" + s.dir().string() + "' && " + convert +
                         " terrain.png -fill '#123456' -draw 'point 16,16' PNG8:terrain.png")
                            .c_str()),
            0);
  const std::string png = s.get("terrain.png");
  // Run twice to show that the warning does not depend on the first meeting: the second run says
  // the same and again leaves the tileset and the picture alone.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    run r = s("fld2tmx", {"ab"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "terrain.png differs from terrain.dat from tile 17 on; it is kept (png2tlb terrain, then "
              "tilebake, packs it back)\n");
    EXPECT_EQ(s.get("terrain.tsx"), tsx);
    EXPECT_EQ(s.get("terrain.png"), png);
  }
}

TEST(Fld2tmx, APictureThatIsNoPictureIsKeptWithAWord) {
  // A FIFO in terrain.png's place must not block the run; text is no PNG.
  const std::pair<const char*, std::string> cases[] = {
      {"fifo", "terrain.png: a FIFO or socket, not a file; it is kept as it is\n"},
      {"text", "terrain.png: not a PNG picture; it is kept as it is\n"},
  };
  for (const auto& [kind, err] : cases) {
    SCOPED_TRACE(kind);
    scratch s;
    s.put("terrain.dat", tilefile(256));
    s.put("ab.fld", mixedfield(9));
    if (std::string(kind) == "fifo")
      ASSERT_EQ(mkfifo((s / "terrain.png").c_str(), 0644), 0);
    else
      s.put("terrain.png", "a picture in words");
    run r = s("fld2tmx", {"ab"});
    // A picture that can't be used is a warning and not a failure, so the status stays 0 and the
    // map and tileset are written all the same.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, err);
    EXPECT_TRUE(s.has("ab.tmx") && s.has("terrain.tsx"));
  }
}

TEST(Fld2tmx, ATilesetThatNoLongerDescribesTheTilesIsRefused) {
  const std::tuple<const char*, std::string, std::string> cases[] = {
      {"bigger tiles", "tilewidth=\"16\" tileheight=\"16\"|tilewidth=\"32\" tileheight=\"32\"",
       "terrain.tsx: its tile width is 32, not 16; it is kept, and nothing is written (move it away to have it made "
       "anew)\n"},
      {"another picture", "source=\"terrain.png\"|source=\"mine.png\"",
       "terrain.tsx: its picture is mine.png, not terrain.png; it is kept, and nothing is written (move it away to "
       "have it made anew)\n"},
      {"fewer tiles", "tilecount=\"256\"|tilecount=\"100\"",
       "terrain.tsx: its tile count is 100, not 256; it is kept, and nothing is written (move it away to have it "
       "made anew)\n"},
      {"not XML", "<?xml|<<?xml",
       "terrain.tsx: it is not well-formed XML (line 1: not well-formed (invalid token)); it is kept, and nothing is "
       "written (move it away to have it made anew)\n"},
  };
  for (const auto& [title, edit, err] : cases) {
    SCOPED_TRACE(title);
    scratch s;
    s.put("terrain.dat", tilefile(256));
    s.put("ab.fld", mixedfield(9));
    ASSERT_EQ(s("fld2tmx", {"ab"}).status, 0);
    // With the map and the picture gone, a run that wrote either of them before looking at the
    // tileset would be seen in the comparison at the end.
    fs::remove(s / "ab.tmx"), fs::remove(s / "terrain.png");
    std::string tsx = s.get("terrain.tsx");
    // An edit is written as the old text, a bar and the new text. The first place where the old
    // text occurs is replaced, so it must be present in the tileset fld2tmx makes.
    const auto bar = edit.find('|');
    const std::string from = edit.substr(0, bar), to = edit.substr(bar + 1);
    tsx.replace(tsx.find(from), from.size(), to);
    s.put("terrain.tsx", tsx);
    const auto before = s.files();
    run r = s("fld2tmx", {"ab"});
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(s.files(), before);
  }
}

TEST(Tmx2fld, AMapOver8MiBIsRefusedByItsSizeUnread) {
  const std::string strace = onpath("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed (deps/debian-packages lists it)";
  scratch s;
  s.put("ab.tmx", "<map/>");
  // Growing the file fills it with zero bytes that take up no disk space. The <map/> at its start
  // is the mark to look for in the trace below.
  ASSERT_EQ(truncate((s / "ab.tmx").c_str(), 9l << 20), 0);  // 9 MiB, nearly all a hole
  // strace logs each read call with the beginning of the data it returned, so if the map had been
  // read, its first bytes would be in the log. That shows the size was taken without reading the
  // contents.
  run r = s("tmx2fld", {"ab"}, {.wrapper = {strace, "-qq", "-e", "trace=read", "-o", (s / "reads").string()}});
  EXPECT_EQ(r.err, "ab.tmx: larger than 8 MiB, no map of a field\n");
  EXPECT_EQ(r.status, 1);
  // Every read the run made, and what it got: none of the map's bytes.
  const std::string reads = s.get("reads");
  EXPECT_EQ(reads.find("<map/>"), std::string::npos) << reads;
}

TEST(Tmx2fld, AJsonGroupWithoutLayersIsAnEmptyGroup) {
  // As Tiled opens it; the field is the one tile layer beside it.
  scratch s;
  const std::string fld = mixedfield(12);
  std::string map = tmjof(gidsof(fld), {"csv", ""});
  // The 10 is the length of "layers":[ with its quotes, so the group becomes the first entry of
  // the list, ahead of the tile layer. It has no layers key of its own.
  map.insert(map.find("\"layers\":[") + 10, "{\"type\":\"group\",\"name\":\"g\"},");
  s.put("ab.tmj", map);
  run r = s("tmx2fld", {"ab"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(s.get("ab.fld") == fld);
}

}  // namespace

namespace {

// Maps of 8 MiB, each of a shape that once cost a parser minutes or
// gigabytes: refused (or read) in a fraction of a second and a few tens of
// MiB, whatever the shape.
struct bomb {
  std::string title, file, head, unit, tail;
};
// Keeps the printed parameter down to its title, as for the hostile maps.
void PrintTo(const bomb& b, std::ostream* os) { *os << b.title; }

// Repeats the unit between head and tail as often as fits in 8 MiB less 64 bytes. Staying under
// the limit matters, as a larger file would be refused by its size and the parser never put to
// work. For the empty JSON layers, head and tail take 28 bytes, which leaves 8388516 and so
// 2796172 units of 3 bytes.
std::string filled(const bomb& b) {
  const std::size_t room = (8u << 20) - 64 - b.head.size() - b.tail.size();
  std::string s = b.head;
  s.reserve(8u << 20);
  for (std::size_t n = room / b.unit.size(); n > 0; --n) s += b.unit;
  return s + b.tail;
}

class Tmx2fldBomb : public testing::TestWithParam<bomb> {};

TEST_P(Tmx2fldBomb, CostsWhatItsSizeSays) {
  const bomb& b = GetParam();
  scratch s;
  s.put(b.file, filled(b));
  runopts opts;
#if defined(__SANITIZE_ADDRESS__)
  opts.seconds = 120;  // an unoptimised, instrumented build: millions of cells take some 6 s
#endif
  run r = s("tmx2fld", {"ab"}, opts);
  // No signal means the run ended by itself and was neither killed for taking too long nor brought
  // down by a crash, as deep nesting might do by using up the stack.
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
#if defined(__SANITIZE_ADDRESS__)
  // Instrumented: only the order of the cost is checked (at most 5.8 s,
  // millions of JSON cells); a cost that grew faster than the size would
  // take hours here.
  EXPECT_LT(r.cpu_seconds, 60.0);
#else
  // At most 0.24 s of processor time (a million XML elements); the bound,
  // over 10 times that, leaves room for a loaded machine and still catches
  // a cost that grows faster than the size.
  EXPECT_LT(r.cpu_seconds, 3.0);
  // 64 MiB, about eight times the size of the map, so a parser that kept a large node for each
  // tiny element would go over it.
  EXPECT_LT(r.peak_kib, 64 * 1024);
#endif
  EXPECT_FALSE(s.has("ab.fld"));
}

// A head and a tail make most shapes complete documents. Those with an empty tail are left open,
// so the parser meets nothing but deeper and deeper nesting. The shapes vary what is repeated:
// layers, cells, tilesets, keys, attributes, one long string. Each must end in status 1 with a
// single line.
INSTANTIATE_TEST_SUITE_P(
    Shapes, Tmx2fldBomb,
    testing::Values(
        bomb{"JSON a million empty layers", "ab.tmj", R"({"type":"map","layers":[)", "{},", "{}]}"},
        bomb{"JSON a million empty objects elsewhere", "ab.tmj", R"({"type":"map","x":[)", R"({"a":[]},)", "{}]}"},
        bomb{"JSON millions of cells", "ab.tmj", R"({"type":"map","layers":[{"type":"tilelayer","data":[)", "1,",
             "1]}]}"},
        bomb{"JSON many tile layers", "ab.tmj", R"({"type":"map","layers":[)", R"({"type":"tilelayer","data":[1]},)",
             "{}]}"},
        bomb{"JSON many empty groups", "ab.tmj", R"({"type":"map","layers":[)", R"({"type":"group","layers":[]},)",
             "{}]}"},
        bomb{"JSON nested groups", "ab.tmj", R"({"type":"map","layers":[)", R"({"type":"group","layers":[)", ""},
        bomb{"JSON many tilesets", "ab.tmj", R"({"type":"map","tilesets":[)", R"({"firstgid":1},)", "{}]}"},
        bomb{"JSON one long string", "ab.tmj", R"({"type":"map","s":")", "a", "\"}"},
        bomb{"JSON many keys", "ab.tmj", R"({"type":"map")", R"(,"k":1)", "}"},
        bomb{"JSON deep lists", "ab.tmj", "", "[", ""},
        bomb{"XML a million empty layers", "ab.tmx", R"(<map width="64" height="64">)", "<layer/>", "</map>"},
        bomb{"XML a million tiles", "ab.tmx", R"(<map width="64" height="64"><layer><data>)", R"(<tile gid="1"/>)",
             "</data></layer></map>"},
        bomb{"XML a million elements", "ab.tmx", R"(<map width="64" height="64">)", "<a/>", "</map>"},
        bomb{"XML millions of CSV cells", "ab.tmx", R"(<map width="64" height="64"><layer><data encoding="csv">)", "1,",
             "1</data></layer></map>"},
        bomb{"XML many tilesets", "ab.tmx", R"(<map width="64" height="64">)", R"(<tileset firstgid="1"/>)", "</map>"},
        bomb{"XML deep elements", "ab.tmx", R"(<map width="64" height="64">)", "<a>", ""},
        bomb{"XML many attributes", "ab.tmx", "<map ", R"(a="1" )", "/>"}),
    paramname<bomb>);

}  // namespace
