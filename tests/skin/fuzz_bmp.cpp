// The BMP reader on malformed input: a .bmp file and the same bytes as a packed DIB.
#include <cstddef>
#include <cstdint>

#include "skin/SkinBitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TWinAmpSkinBitmap b;
  if (b.LoadFromBmp(data, size)) {
    // Whatever loads must be fully addressable.
    volatile uint32_t sum = 0;
    for (int y = 0; y < b.Height(); ++y) sum = sum + b.ScanLine(y)[b.Width() - 1];
  }
  if (size > 14) b.LoadFromPackedDib(data + 14, size - 14);
  return 0;
}
