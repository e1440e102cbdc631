// The carried plug-in images: each one this build carries maps from memory under its name
// and hands out its In_Module.
#include <windows.h>

#include <gtest/gtest.h>

#include "common/winamp.h"
#include "host/DLLLoader.h"
#include "host/dllin.h"

namespace {

TEST(Dllin, CarriedImagesMapFromMemoryAndAnswerWithTheirRecord) {
  InitModuleLoader();
  const struct { const char* name; bool carried; } images[] = {
      {"in_mod.dll", DllinModCarried()}, {"in_z0rba.dll", DllinZ0rbaCarried()}, {"in_exe.dll", DllinExeCarried()}};
  int carried = 0;
  for (auto& i : images) carried += i.carried ? 1 : 0;
  EXPECT_EQ(RegisterCarriedPlugins(), carried);
  if (carried == 0) {
    ShutdownModuleLoader();
    GTEST_SKIP() << "this build carries no plug-in image";
  }
  for (auto& i : images) {
    EXPECT_EQ(IsModuleImageRegistered(i.name), i.carried) << i.name;
    if (!i.carried) continue;
    HMODULE h = MemLoadLibraryA(i.name);
    ASSERT_NE(h, nullptr) << i.name;
    EXPECT_GT(MemModuleImageSize(h), 0u) << i.name << " mapped from memory";
    auto get = reinterpret_cast<winampGetInModule2Proc>(MemGetProcAddress(h, winamp::kGetInModuleExport));
    ASSERT_NE(get, nullptr) << i.name;
    In_Module* mod = get();
    ASSERT_NE(mod, nullptr) << i.name;
    EXPECT_EQ(mod->version, winamp::kInModuleVersion) << i.name;
    EXPECT_NE(mod->description, nullptr) << i.name;
    EXPECT_TRUE(MemFreeLibrary(h));
    EXPECT_EQ(MemModuleImageSize(h), 0u) << i.name << " unmapped";
  }
  ShutdownModuleLoader();
}

}  // namespace
