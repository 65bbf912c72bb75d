// SPDX-License-Identifier: MIT
#include "base64.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <climits>

namespace gridkit {

char* base64into(char* to, std::string_view bytes) {
  auto* at = reinterpret_cast<unsigned char*>(to);
  const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
  *at = 0;
  // It takes an int: long inputs go in whole 3-byte groups.
  constexpr std::size_t most = INT_MAX / 3 * 3;
  for (std::size_t done = 0; done < bytes.size();) {
    const std::size_t n = std::min(most, bytes.size() - done);
    at += EVP_EncodeBlock(at, from + done, static_cast<int>(n));
    done += n;
  }
  return reinterpret_cast<char*>(at);
}

std::string base64(std::string_view bytes) {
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
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(), ignore,
                        &size, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return false;
  bytes.resize(size);
  return true;
}

}  // namespace gridkit
