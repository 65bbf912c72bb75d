// SPDX-License-Identifier: MIT
#include "base64.h"

#include <sodium.h>

namespace gridkit {

char* base64into(char* to, std::string_view bytes) {
  // The macro gives the size of the whole buffer, NUL included, so the NUL sits at length - 1 and
  // to must have room for length characters.
  const std::size_t length = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);  // with the NUL
  sodium_bin2base64(to, length, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  return to + length - 1;
}

std::string base64(std::string_view bytes) {
  // Four bytes give (4 + 2) / 3 * 4 + 1 = 9: eight characters and the NUL that pop_back then
  // drops.
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');  // and the NUL it ends with
  base64into(out.data(), bytes);
  out.pop_back();
  return out;
}

bool unbase64(std::string_view text, std::string& bytes, const char* ignore) {
  // Base64 text is longer than its bytes.
  bytes.assign(text.size() / 4 * 3 + 3, '\0');
  std::size_t size = 0;
  const char* end = nullptr;
  // Given a place for end, libsodium stops at a character it can't take without failing, so only
  // the comparison with the text's end rejects trailing rubbish.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(), ignore,
                        &size, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return false;
  bytes.resize(size);
  return true;
}

}  // namespace gridkit
