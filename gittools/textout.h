// SPDX-License-Identifier: MIT
// The text forms on standard output, for git's textconv: the one place
// where a tool of the kit writes there.
#pragma once

#include <cstddef>
#include <string_view>

namespace gridkit {

// Gives standard output a large buffer: a text form is many short lines.
void starttext();

// A formatted piece of the text.
void text(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Bytes as lines of up to 16 in hex, each after indent and its offset.
void hexlines(std::string_view bytes, const char* indent);

// Flushes standard output; the run ends with status 255 when it would not
// take the text.
void eendtext();

}  // namespace gridkit
