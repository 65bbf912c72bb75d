// SPDX-License-Identifier: MIT
// csphash OUT NAME=FILE[+FILE...]...: run by the build. Writes the header OUT
// with, for each NAME, the Content-Security-Policy source of the text the
// files make end to end ('sha256-' and the digest in base64), so that the
// page tools allow their own style and script without hashing them on every
// run.
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

bool append(const std::string& path, std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buf[1 << 16];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  const bool ok = !std::ferror(f);
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || sodium_init() < 0) {
    std::fputs("usage: csphash OUT NAME=FILE[+FILE...]...\n", stderr);
    return 1;
  }
  std::string out =
      "// The pages' style and scripts as their policy names them (made by the build).\n#pragma once\n\n"
      "namespace gridkit::assets {\n";
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::size_t eq = arg.find('=');
    if (eq == std::string::npos) return 1;
    std::string text;
    for (std::size_t at = eq + 1; at <= arg.size();) {
      const std::size_t plus = std::min(arg.find('+', at), arg.size());
      if (!append(arg.substr(at, plus - at), text)) {
        std::fprintf(stderr, "csphash: cannot read %s\n", arg.substr(at, plus - at).c_str());
        return 1;
      }
      at = plus + 1;
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    out += "inline constexpr char " + arg.substr(0, eq) + "[] = \"'sha256-" + b64 + "'\";\n";
  }
  out += "}  // namespace gridkit::assets\n";
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "csphash: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
