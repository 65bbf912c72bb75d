// SPDX-License-Identifier: MIT
// Outputs that appear whole or not at all. An output is written to a new
// file beside its final name, "<path>.unfinished-XXXXXX", and renamed over the
// final name only once every write and the close went through. Until then an
// older file of that name stays exactly as it was; a run that fails, or that
// a catchable signal ends, removes its unfinished file; only SIGKILL (or a
// crash) can leave it.
//
// The unfinished file is created readable and writable by its owner alone,
// and keeps those bits until it is complete. Just before the rename a new
// output gets 0666 less the umask (fields 0600 less the umask); one that
// replaces an older file gets the older file's owner and group (where the
// user may give them), extended attributes and ACL, and its mode, never
// more: where an ACL cannot be copied, the group keeps only what the ACL
// gave it, and a group that cannot be kept gets nothing.
//
// A final name that is a symlink is replaced by the new file and its target
// left alone; a field follows its symlink and is replaced in the target's
// own folder. As the kernel's protected_symlinks rule has it, whatever the
// system sets, a field's link in a sticky folder that anyone may write is
// followed only when the user or the folder's owner made it: anyone else's
// is refused. Every link is read, and every later name looked at, through
// the folder that holds it, held open from the first look to the rename.
// Where the folder takes no new file or refuses the rename (a sticky
// folder, a read-only one) but the older file may be written, the older
// file is written in place: the one case that is not whole or nothing.
#pragma once

#include <sys/types.h>

#include <climits>
#include <cstddef>
#include <cstdio>
#include <string_view>

#include "tool.h"

namespace gridkit {

inline constexpr char unfinished_suffix[] = ".unfinished-XXXXXX";
inline constexpr std::size_t outpath_max = PATH_MAX;

enum class outkind {
  plain,  // a picture, page, library, tile file or map: replaced whole
  field,  // NAME.fld: the older field's bytes after its grid are kept
};

struct outfile {
  std::FILE* stream = nullptr;  // writes go here; null for a raw output, or none open
  int fd = -1;                  // a raw output's descriptor
  bool failed = false;          // a raw write was refused
  int error = 0;                // the system's reason for the first failure
  outkind kind = outkind::plain;
  bool inplace = false;  // writing through the older file itself (or a device)
  bool older = false;    // an older file stands at the final name
  mode_t mode = 0;       // the older file's bits
  uid_t uid = 0;
  gid_t gid = 0;
  const char* path = nullptr;  // the name as given, owned by the caller
  char final[outpath_max];     // where the output goes: path, or a field's symlink target
  char temp[outpath_max + sizeof unfinished_suffix];
  int dir = -1;          // the folder of final, held open until the output is put in place or dropped
  std::size_t leaf = 0;  // where the last part of final (and of temp) begins: its name in dir
};

// Makes the unfinished file for path and gives its stream buf (when not
// null) as buffer. False, with out.error set, when the output cannot be
// made: path is a folder, an existing file the user may not write, or the
// folder takes no new file and the older file cannot be written in place.
[[nodiscard]] bool openoutput(outfile& out, const char* path, char* buf = nullptr, std::size_t bufsize = 0);

// The same without a stream: the output's bytes go out in writeoutput
// calls, straight to its descriptor, for outputs made whole in memory.
// A field output also refuses a FIFO or socket at the name, and writes
// through a device.
[[nodiscard]] bool openrawoutput(outfile& out, const char* path, outkind kind = outkind::plain);
void writeoutput(outfile& out, const void* bytes, std::size_t size);

// Closes the output and renames the file over its final name. False, with
// the unfinished file removed and out.error set, when a write, the close or
// the rename failed.
[[nodiscard]] bool commitoutput(outfile& out);

// Two outputs that replace their older files together (a sheet and its
// atlas): holdoutput closes the first as commitoutput does but leaves it
// unfinished, removed as an open one is when the run fails or a signal
// ends it; once the second is committed, commitheld renames the first.
// Either false as commitoutput is.
[[nodiscard]] bool holdoutput(outfile& out);
[[nodiscard]] bool commitheld(outfile& out);

// Closes the stream and removes the unfinished file.
void dropoutput(outfile& out);

// The system's words for out.error, and the kit's own for a FIFO or socket
// where a field belongs and for another user's link that is not followed.
inline constexpr int error_foreignlink = -2;
const char* outputreason(const outfile& out);

// An output made whole in memory, written and put in place: the run ends
// with openmsg (status 1) when it cannot be begun, and with writemsg (status
// 255) when it cannot be written or put in place. Both get the path and the
// system's reason for two %s. With finalname::replaced, what the final name
// holds is not looked at first: packlib replaces a library it could not
// write in place, and finds a folder there only when the rename fails.
enum class finalname { checked, replaced };
void ewritewhole(const char* path, std::string_view bytes, const char* openmsg, const char* writemsg,
                 finalname how = finalname::checked);

// Writes bytes to a descriptor whole, going on after short writes and
// interruptions; false when the descriptor refuses.
[[nodiscard]] bool writeall(int fd, const void* bytes, std::size_t size);

}  // namespace gridkit
