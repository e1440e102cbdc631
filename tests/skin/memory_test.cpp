// Peak memory of the BMP reader: the picture is allocated only once the file holds all its
// rows, so a header's width and height cannot claim more than the bits present.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "alloc_meter.h"
#include "skin/SkinBitmap.h"

namespace {

// 32 pixels of 4 bytes per byte of a 1-bit picture, the rebuilt packed DIB when the bits sit
// elsewhere in the file (the input again), and the palette.
constexpr pp::test::MemoryBound kBound{40, 8u << 10};

TEST(BmpMemory, HeaderClaimsStayWithinTheBound) {
  const std::string here = pp::test::FolderOf(__FILE__);
  size_t peak = pp::test::CheckPeaks(
      pp::test::FilesOf({here + "fuzz_bmp", here + "../fuzz-regressions/skin_bmp"}), 128, kBound,
      [](const std::vector<uint8_t>& d) {
        TWinAmpSkinBitmap b;
        b.LoadFromBmp(d.data(), d.size());
      });
  std::printf("bmp peak %zu bytes\n", peak);
}

}  // namespace
