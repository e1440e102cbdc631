// The -lh5- depacker on arbitrary streams: the first two bytes give the unpacked size (up to
// 64 KiB), the rest is the packed stream. A guard zone after the output must stay untouched.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "in_ayx/lh5.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t unpacked = static_cast<uint32_t>(data[0] | data[1] << 8);
  std::vector<uint8_t> out(unpacked + 64, 0x5A);
  ayx::Lh5Unpack(data + 2, size - 2, unpacked, out.data());
  for (size_t i = unpacked; i < out.size(); ++i)
    if (out[i] != 0x5A) std::abort();
  return 0;
}
