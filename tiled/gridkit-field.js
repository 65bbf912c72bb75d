// SPDX-License-Identifier: MIT
// gridkit fields in Tiled: File > Open on NAME.fld shows the field with the
// terrain tiles of terrain.tsx beside it, and File > Save writes NAME.fld.
//
// A field is 4096 bytes, 64 rows of 64 tile numbers, row 0 first; the map
// is one tile layer whose gids are tile + 1 of the tileset terrain.tsx. The
// map refers to that tileset, never a copy, so that what a user adds to it
// in Tiled stays theirs. Where there is none, fld2tmx --tileset makes it
// (and terrain.png) from terrain.dat, as fld2tmx writes them.
//
// A field is saved by the kit's own tmx2fld, handed the map as Tiled writes
// it: the same bytes, refusals, texts and modes as on the command line, to
// exactly the file Tiled names (ISLAND.FLD, or a name without .fld).
// The kit's tools are looked for on the PATH.
//
// Tiled 1.8.2's scripting API: FileInfo has no absolutePath, and nothing
// sets a file's mode, so both are left to the tools.

var field_side = 64;
var field_cells = field_side * field_side;
var tileset_file = "terrain.tsx";
var tilesheet_file = "terrain.png";
var tilefile_file = "terrain.dat";

// The folder and the file name of a field.
function folderof(fileName) {
  return FileInfo.path(fileName);
}
function fieldname(fileName) {
  return FileInfo.fileName(fileName);
}

// A refusal: printed, because tiled --export-map says only that it failed,
// and thrown or returned, so that the editor shows it.
function refuse(message) {
  console.error(message);
  return message;
}

// Runs one of the kit's tools in folder: its status (-1 when it did not
// start) and standard error. Process.exec would throw on a refusal, whose
// line is what the user must see.
function runtool(folder, tool, args) {
  var p = new Process();
  p.workingDirectory = folder;
  try {
    p.start(tool, args);
  } catch (e) {
    return { status: -1, err: String(e) };
  }
  if (!p.waitForFinished(600000)) return { status: -1, err: "" };
  return { status: p.exitCode, err: p.readStdErr().replace(/\n+$/, "") };
}

// A name for a file of the extension's own beside the field, hidden and
// unlikely to meet another.
function scratchname(folder, name, what) {
  var tag = Math.floor(Math.random() * 0x7fffffff).toString(36);
  return FileInfo.joinPaths(folder, "." + name + "." + what + "-" + tag + ".tmx");
}

// The map of a field as Tiled reads it: one CSV tile layer naming the
// tileset beside it.
function maptext(cells) {
  var rows = [];
  for (var r = 0; r < field_side; ++r) {
    var row = [];
    for (var c = 0; c < field_side; ++c) row.push(cells[field_side * r + c] + 1);
    rows.push(row.join(","));
  }
  return '<?xml version="1.0" encoding="UTF-8"?>\n' +
    '<map version="1.8" orientation="orthogonal" renderorder="right-down" width="64" height="64" ' +
    'tilewidth="16" tileheight="16" infinite="0" nextlayerid="2" nextobjectid="1">\n' +
    ' <tileset firstgid="1" source="' + tileset_file + '"/>\n' +
    ' <layer id="1" name="field" width="64" height="64">\n  <data encoding="csv">\n' +
    rows.join(",\n") + "\n</data>\n </layer>\n</map>\n";
}

function readfield(fileName) {
  var folder = folderof(fileName), name = fieldname(fileName);
  // 1. The field's 4096 bytes.
  var file = new BinaryFile(fileName, BinaryFile.ReadOnly);
  var bytes = new Uint8Array(file.readAll());
  file.close();
  if (bytes.length < field_cells) {
    var row = Math.floor(bytes.length / field_side);
    throw new Error(refuse(fileName + ": " + bytes.length + " bytes, cut short in row " + row +
      "; a field is 4096 bytes"));
  }
  // 2. The tileset and its picture beside it, made from terrain.dat where
  //    either is missing (a tileset the user has is kept).
  var hastileset = File.exists(FileInfo.joinPaths(folder, tileset_file));
  var hassheet = File.exists(FileInfo.joinPaths(folder, tilesheet_file));
  if (!hastileset || !hassheet) {
    if (!File.exists(FileInfo.joinPaths(folder, tilefile_file)))
      throw new Error(refuse(fileName + ": " + (hastileset
        ? tileset_file + " is beside it but its picture " + tilesheet_file + " is not, and there is no " +
          tilefile_file + " to make it from (run tilebake first)"
        : "neither " + tileset_file + " nor " + tilefile_file + " is beside it, to show its tiles (run tilebake first)")));
    var made = runtool(folder, "fld2tmx", ["--tileset"]);
    if (made.status !== 0)
      throw new Error(refuse(fileName + ": fld2tmx --tileset failed" +
        (made.status < 0 ? " to start (is gridkit on the PATH?)" : ": " + made.err)));
  }
  // 3. The map, read by Tiled's own reader from a small map naming the
  //    tileset, so that the map refers to it.
  var scratch = scratchname(folder, name, "open");
  var text = new TextFile(scratch, TextFile.WriteOnly);
  text.write(maptext(bytes));
  text.commit();
  try {
    return tiled.mapFormat("tmx").read(scratch);
  } finally {
    File.remove(scratch);
  }
}

function writefield(map, fileName) {
  var folder = folderof(fileName), name = fieldname(fileName);
  // 1. The map as Tiled writes it, beside the field.
  var scratch = scratchname(folder, name, "save");
  var error = tiled.mapFormat("tmx").write(map, scratch);
  if (error) {
    if (File.exists(scratch)) File.remove(scratch);
    return refuse(fileName + ": " + error);
  }
  // 2. tmx2fld writes the field to the file as named, whole or not at all.
  var done;
  try {
    done = runtool(folder, "tmx2fld", [FileInfo.fileName(scratch), "--file", name]);
  } finally {
    File.remove(scratch);
  }
  if (done.status === 0) return "";
  if (done.status < 0) return refuse(fileName + ": tmx2fld failed to start (is gridkit on the PATH?)");
  return refuse(done.err.split(FileInfo.fileName(scratch)).join(FileInfo.fileName(fileName)));
}

tiled.registerMapFormat("fld", {
  name: "gridkit field", // Tiled adds " (*.fld)"
  extension: "fld",
  read: readfield,
  write: writefield,
});
