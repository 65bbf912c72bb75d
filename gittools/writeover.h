// SPDX-License-Identifier: MIT
// The merge drivers' one output: the merged file over OURS, whole or not
// at all (output.h), where git takes it from.
#pragma once

#include <string_view>

#include "output.h"
#include "parts.h"
#include "tool.h"

namespace gridkit {

// Ends the run with status_trouble when the file cannot be begun (OURS is
// left as it was), with status_write_failed when it cannot be written.
inline void ewriteover(const char* path, std::string_view bytes) {
  outfile out;
  if (!openrawoutput(out, path)) diewith(status_trouble, "Failed to create %s: %s\n", path, outputreason(out));
  writeoutput(out, bytes.data(), bytes.size());
  if (!commitoutput(out)) diewith(status_write_failed, "Failed to write %s: %s\n", path, outputreason(out));
}

}  // namespace gridkit
