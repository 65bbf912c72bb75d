// SPDX-License-Identifier: MIT
// Standard base64 (RFC 4648, with padding): the pages' data, the atlas's
// kept bytes and Tiled's layer data, written and read (strictly) by
// libsodium.
#pragma once

#include <string>
#include <string_view>

namespace gridkit {

std::string base64(std::string_view bytes);
// The same written at to: (size + 2) / 3 * 4 characters and a NUL. Returns
// the place of the NUL.
char* base64into(char* to, std::string_view bytes);

// Decodes text whole into bytes, passing over the characters in ignore;
// false when it is no base64.
bool unbase64(std::string_view text, std::string& bytes, const char* ignore = nullptr);

}  // namespace gridkit
