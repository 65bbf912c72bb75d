// SPDX-License-Identifier: MIT
// What every tool shares: exit statuses, the one-line failure, the name
// buffer, opening inputs, and the checked close.
//
// The e prefix: a helper named e and a verb (echeckname, eformname,
// eopenlibrary, ewritefield, ...) ends the run when what it does fails. It
// prints the tool's one line, naming the file and the reason, and exits
// with the tool's status (removing an unfinished output), so its caller
// goes on only after it succeeded and checks nothing. ehelporversion also
// ends a run it has served (--help, --version). die, diewith and the other
// die... helpers always end the run. Every other helper hands its failure
// back to its caller. Words that only begin with an e (encode..., end...)
// are no prefix.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

struct stat;

namespace gridkit {

// The shell sees the low 8 bits: an output that could not be written or
// closed ends the run with the failure value -1.
inline constexpr int status_ok = 0;
inline constexpr int status_error = 1;
inline constexpr int status_write_failed = 255;

// The original tools form every file name in a buffer of this size, so a
// name argument may hold at most name_max characters: 4 more for the
// extension, 1 for the NUL. The kit's own tools hold to the same limit on
// the names they take, though some form longer names from them.
inline constexpr std::size_t namebuf_size = 80;
inline constexpr std::size_t name_max = 75;
using namebuf = char[namebuf_size];

// Prints a formatted message on standard error (the caller ends its line
// with a newline) and ends the run with status. Like every message, it comes
// after the progress lines logged before it.
[[noreturn]] void diewith(int status, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The same with status_error, the status of every failure a tool detects.
[[noreturn]] void die(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Ends the run with "Out of memory", as a failed allocation does: for a
// library that ran out and said so in its own words.
[[noreturn]] void dieoutofmemory();

// What a tool says of itself on --help: its usage line, a paragraph of what
// it does and which files it reads and writes, and its man page.
struct toolinfo {
  const char* name;
  const char* usage;  // after "Usage: "
  const char* about;  // lines ending in newlines
};

// When the first argument is exactly --help or --version, prints the help or
// "NAME (gridkit) VERSION" on standard output and ends the run with status 0
// (1 when standard output cannot take it). Any other argument is left alone.
void ehelporversion(int argc, char** argv, const toolinfo& tool);

// The name a tool was started under, or its own when the caller gave none.
const char* progname(int argc, char** argv, const char* own);

// Ends the run with the name-too-long line when name cannot take an extension.
void echeckname(const char* name);

// Forms "<name><ext>" in buf; false (and buf left empty) when it does not fit.
[[nodiscard]] bool formname(namebuf& buf, const char* name, const char* ext);

// The length of NAME's folder part, its last '/' included; 0 when it has
// none. Tools that write beside their input put their outputs there.
std::size_t folderlength(const char* name);

// The same for a name that echeckname passed, where it always fits; a name
// that does not ends the run with the name-too-long line.
void eformname(namebuf& buf, const char* name, const char* ext);

// Opens an input for reading; a folder, a FIFO or a socket counts as an
// input that cannot be opened (a folder yields no bytes, a FIFO may block
// forever). Returns nullptr (or -1) then.
// openinputfd also tells what fstat says of it, when st is given.
// errno then says why: EISDIR for a folder, error_notfile for a FIFO or
// socket, which inputreason words.
std::FILE* openinput(const char* path);
int openinputfd(const char* path, struct stat* st = nullptr);
// A FIFO or socket where a file was wanted, input or field: no errno says it.
inline constexpr int error_notfile = -1;
const char* inputreason(int err);

// How a shared input's failure is worded: as the original tools have always
// printed it, or, for the kit's own tools, naming the file and the reason.
enum class wording { original, named };

// Reads an open input whole into bytes, at most max bytes: the buffer is
// sized from the file (its size and one more byte, to see the end) and may
// be kept from file to file. False, with errno, when a read fails; a file
// of more than max bytes comes back as max + 1 bytes, unread past them.
template <class Buffer>
bool readwhole(int fd, const struct stat& st, std::size_t max, Buffer& bytes);

// Whether a regular file is larger than max, told by its size before a
// byte of it is read.
bool overlimit(const struct stat& st, std::size_t max);

// A kit tool's input read whole. The run ends with lines.open or lines.read,
// each given the path and the reason, when it cannot be opened or read, and
// with lines.large, given the path, when it holds more than max bytes (a
// regular file is refused by its size, unread).
struct inputlines {
  const char* open;
  const char* read;
  const char* large;
};
std::string ereadinput(const char* path, std::size_t max, const inputlines& lines);

// Closes f and tells whether every write to it and the close itself went
// through: the stream's error flag catches a write that failed earlier.
bool fshut(std::FILE* f);

// Prints one formatted message on standard error, after the progress lines
// logged before it.
void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Progress lines (the library tools log one a bitmap) are collected and
// written in large pieces, or line by line when standard error is a terminal,
// where someone watches them. They are written at the latest when the run
// ends, and before any message of say, die or diewith. A line is formatted
// in place: logroom gives room for up to size bytes (at most log_room_max),
// logdone takes the line that ends at end. Inline, for a tool logs a line a
// bitmap.
void logflush();
inline constexpr std::size_t log_room_max = 256;
struct pendinglog {  // the progress lines not yet written
  char bytes[1 << 14];
  std::size_t used = 0;
  bool started = false, direct = false;
};
inline pendinglog pending_log;
char* logroomslowly(std::size_t size);
inline char* logroom(std::size_t size) {
  if (!pending_log.started || pending_log.used + size > sizeof pending_log.bytes) return logroomslowly(size);
  return pending_log.bytes + pending_log.used;
}
inline void logdone(const char* end) {
  pending_log.used = static_cast<std::size_t>(end - pending_log.bytes);
  if (pending_log.direct) logflush();  // a terminal sees every line as it comes
}

// The tools are single-threaded: a stream needs no lock around every call,
// which matters where thousands of small reads and writes go through it.
void singlethreaded(std::FILE* f);

}  // namespace gridkit
