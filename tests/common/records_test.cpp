#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "common/winamp.h"

// The layouts are fixed by static_asserts in the 32-bit build; this checks at run time that
// the build running the tests is that one where it matters, and that the shared literals hold.
TEST(Records, LayoutInThe32BitBuild) {
  if (sizeof(void*) != 4) GTEST_SKIP() << "64-bit host build: layout applies to the 32-bit build";
  EXPECT_EQ(sizeof(In_Module), 152u);
  EXPECT_EQ(sizeof(Out_Module), 80u);
  EXPECT_EQ(offsetof(In_Module, SAVSAInit), 0x60u);
  EXPECT_EQ(offsetof(In_Module, EQSet), 0x8Cu);
  EXPECT_EQ(offsetof(In_Module, outMod), 0x94u);
  EXPECT_EQ(offsetof(Out_Module, Open), 0x24u);
  EXPECT_EQ(offsetof(Out_Module, GetWrittenTime), 0x4Cu);
}

TEST(Records, SharedLiterals) {
  EXPECT_EQ(winamp::kWmEndOfFile, 0x0402u);
  EXPECT_STREQ(winamp::kLoopOn, "loopon");
  EXPECT_STREQ(winamp::kLoopOff, "loopoff");
  EXPECT_EQ(winamp::kTitleBufferSize, 65537);
  EXPECT_EQ(winamp::kInModuleVersion, 0x100);
  EXPECT_EQ(winamp::kOutModuleVersion, 1);
}
