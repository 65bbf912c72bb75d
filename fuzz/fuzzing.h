// SPDX-License-Identifier: MIT
// Shared by the fuzz targets: inputs as streams, and the one way to report a
// broken invariant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzzing {

// A read stream over bytes; fmemopen refuses an empty buffer.
inline std::FILE* memfile(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return std::fopen("/dev/null", "rb");
  return fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
}

// The code under test logs on standard error; its messages are not findings.
inline void quiet() {
  static std::FILE* sink = [] {
    std::FILE* f = std::fopen("/dev/null", "w");
    stderr = f;
    return f;
  }();
  (void)sink;
}

// A broken invariant is a finding, as a crash is.
#define FUZZ_CHECK(cond) \
  do {                   \
    if (!(cond)) {       \
      std::abort();      \
    }                    \
  } while (0)

}  // namespace fuzzing
