// Outputs that appear whole or not at all. An output is written to a new
// file beside its final name, "<path>.unfinished-XXXXXX", and renamed over the
// final name only once every write and the close went through. Until then an
// older file of that name stays exactly as it was; a run that fails removes
// its unfinished file, one that is killed leaves at most that file.
//
// The new file gets the older file's permission bits, or 0666 less the umask
// when there is none; a final name that is a symlink is replaced by the new
// file, and the file it points to is left alone.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "tool.h"

namespace gridkit {

inline constexpr char unfinished_suffix[] = ".unfinished-XXXXXX";
// The longest output path: a name buffer's worth and a picture number.
inline constexpr std::size_t outpath_max = namebuf_size + 16;

struct outfile {
  std::FILE* stream = nullptr;  // writes go here; null for a raw output, or none open
  int fd = -1;                  // a raw output's descriptor
  bool failed = false;          // a raw write was refused
  const char* path = nullptr;   // the final name, owned by the caller
  char temp[outpath_max + sizeof unfinished_suffix];
};

// Makes the unfinished file for path and gives its stream buf (when not
// null) as buffer. False when the output cannot be made: path is a folder, an
// existing file the user may not write, or the folder takes no new file.
[[nodiscard]] bool openoutput(outfile& out, const char* path, char* buf = nullptr, std::size_t bufsize = 0);

// The same without a stream: the output's bytes go out in writeoutput
// calls, straight to its descriptor, for outputs made whole in memory.
[[nodiscard]] bool openrawoutput(outfile& out, const char* path);
void writeoutput(outfile& out, const void* bytes, std::size_t size);

// Closes the output and renames the file over its final name. False, with
// the unfinished file removed, when a write, the close or the rename failed.
[[nodiscard]] bool commitoutput(outfile& out);

// Closes the stream and removes the unfinished file.
void dropoutput(outfile& out);

// An output made whole in memory, written and put in place: the run ends
// with openmsg (status 1) when it cannot be begun, and with writemsg (status
// 255) when it cannot be written or put in place; both get the path for a
// %s. With finalname::replaced, what the final name holds is not looked at
// first: packlib replaces a library it could not write in place, and finds a
// folder there only when the rename fails.
enum class finalname { checked, replaced };
void ewritewhole(const char* path, std::string_view bytes, const char* openmsg, const char* writemsg,
                 finalname how = finalname::checked);

// Writes bytes to a descriptor whole, going on after short writes and
// interruptions; false when the descriptor refuses.
[[nodiscard]] bool writeall(int fd, const void* bytes, std::size_t size);

}  // namespace gridkit
