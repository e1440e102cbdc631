// Under Wine: the player's logic over the real plug-in host and a real plug-in DLL
// (host_test_plugin.dll, bound under the name "in_mod.dll") whose calls fault on request.
// A fault inside a call from the player ends that call with its failure value; the player
// goes on, and later calls into the same plug-in work.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "app/Data.h"
#include "app/PlayerCore.h"
#include "host/DLLLoader.h"
#include "host/ioplug.h"
#include "host/plugin_guard.h"
#include "player_fakes.h"
#include "testplugin/test_plugin_report.h"

namespace {

constexpr char kSignal[] = "sig_44100_2_16_3000.tst";

void FaultIn(const char* calls) { SetEnvironmentVariableA("PP_TEST_PLUGIN_FAULT", calls); }

// ioplug as the main window hands it to the logic; only "in_mod.dll" exists, played by the
// test plug-in from the program's folder.
struct Host : IPlaybackHost {
  In_Module* InModule() override { return ::InModule.load(); }
  void SetInModule(In_Module* m) override { ::InModule = m; }
  Out_Module* OutModule() override { return ::OutModule; }
  static std::string File(const std::string& name) {
    return name == "in_mod.dll" ? "host_test_plugin.dll" : std::string();
  }
  bool LoadInputPlugin(const std::string& name) override {
    if (File(name).empty()) {
      ::FreeInputPlugin();
      return false;
    }
    return ::LoadInputPlugin(File(name).c_str());
  }
  In_Module* CallGetInModule() override {
    In_Module* mod = nullptr;
    if (::GetInModule && !GuardedPluginCall([&] { mod = ::GetInModule(); })) mod = nullptr;
    return mod;
  }
  void FreeInputPlugin() override { ::FreeInputPlugin(); }
  void BindInputPlugin(const std::string& name) override { ::BindInputPlugin(File(name).c_str()); }
  void AttachOutputModule() override { ::AttachOutputModule(); }
  void ClearScope() override { ::ClearScope(); }
  void SetPendingSeek(int32_t ms) override { ::PendingSeek = ms; }
  int32_t ReportedBits() override { return ::ReportedBits.load(); }
  int32_t ReportedChannels() override { return ::ReportedChannels.load(); }
  void SetScopeTime(int32_t ms) override { ::ScopeTime = ms; }
  bool CallPlugin(void (*call)(void*), void* context) override {
    return ::RunPluginCall(call, context);
  }
};

struct Window : IPlayerWindow {
  std::string ProgramFolder() override { return "C:\\pack\\"; }
  void ShowPluginLoadError(const std::string&) override { ++loadErrors; }
  bool FileExists(const std::string&) override { return true; }
  void SendEndOfFile() override { ++endOfFile; }
  void PaintVotePlayList() override {}
  void SetPlayListScrollTimer(bool) override {}
  int loadErrors = 0, endOfFile = 0;
};

TestPluginReportData* Report() {
  auto proc = reinterpret_cast<TestPluginReportProc>(reinterpret_cast<void*>(
      PluginLibrary ? MemGetProcAddress(static_cast<HMODULE>(PluginLibrary), "TestPluginReport")
                    : nullptr));
  return proc ? proc() : nullptr;
}

class PluginFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitModuleLoader();
    SetHostWindows(nullptr, nullptr, GetModuleHandleA(nullptr));
  }
  static void TearDownTestSuite() {
    ::FreeInputPlugin();
    ShutdownModuleLoader();
  }
  void SetUp() override {
    FaultIn(nullptr);
    FillCatalogue();
    Entries[1].FileName = kSignal;  // play-list position 0, length from the plug-in
    Entries[1].Length = -1;
  }
  void TearDown() override {
    FaultIn(nullptr);
    core.ClosePlayback();
  }
  Host host;
  fake::Panel skin;
  Window window;
  TPlayerCore core{host, skin, window};
};

TEST_F(PluginFaults, AFaultingExportAtRegistrationSkipsThePlugin) {
  FaultIn("winampGetInModule2");
  EXPECT_FALSE(core.RegisterPlugins());  // stops at the next name, which cannot be loaded
  EXPECT_TRUE(core.Plugins.empty());
  EXPECT_EQ(window.loadErrors, 1);

  FaultIn(nullptr);
  TPlayerCore again{host, skin, window};
  again.RegisterPlugins();
  ASSERT_EQ(again.Plugins.size(), 1u);
  EXPECT_EQ(again.Plugins[0].Description, "Tonvalo test signal plug-in");
  ASSERT_EQ(again.FileExts.size(), 1u);
  EXPECT_EQ(again.FileExts[0].Extension, ".tst");
}

TEST_F(PluginFaults, FaultsInPlayerCallsReadAsFailuresAndLaterCallsWork) {
  core.RegisterPlugins();
  ASSERT_EQ(core.FileExts.size(), 1u);
  core.Selected = 0;

  // Init, GetFileInfo and GetLength fault: the entry plays with no title and no length from
  // the plug-in, so the catalogue's title and ten minutes are shown.
  FaultIn("Init,GetFileInfo,GetLength");
  core.PlaySelectedEntry();
  ASSERT_NE(host.InModule(), nullptr);
  ASSERT_NE(Report(), nullptr);
  EXPECT_EQ(Report()->initCalls, 1);
  EXPECT_TRUE(core.Playing);
  EXPECT_TRUE(core.ModulePluginActive);
  EXPECT_EQ(core.LengthMs, kUnknownLengthMs);
  EXPECT_EQ(skin.title, Entries[1].Author + " - " + Entries[1].Title + " - Length: 10:00 - ");
  EXPECT_EQ(skin.status, TPlayState::Play);

  // The tick's loop command faults on every tick; the tick goes on to the time display.
  FaultIn("IsOurFile");
  const int refreshes = skin.meterRefreshes;
  for (int i = 0; i < 3; ++i) {
    core.UpdatePlayback();
    Sleep(100);
  }
  EXPECT_EQ(skin.meterRefreshes, refreshes + 3);
  EXPECT_TRUE(core.Playing);
  EXPECT_GT(Report()->framesWritten, 0) << "the decode thread goes on";

  // Pausing with IsPaused faulting: read as "not paused", so Pause is called.
  FaultIn("IsPaused");
  core.SkinPauseClick();
  EXPECT_EQ(skin.status, TPlayState::Pause);
  FaultIn(nullptr);
  EXPECT_EQ(host.InModule()->IsPaused(), 1) << "Pause reached the plug-in";
  core.SkinPauseClick();
  EXPECT_EQ(skin.status, TPlayState::Play);

  // Stop faults (after its decode thread ended): the plug-in is unbound all the same.
  FaultIn("Stop");
  core.StopPlayback();
  EXPECT_FALSE(core.Playing);
  EXPECT_EQ(host.InModule(), nullptr);
  EXPECT_EQ(PluginLibrary, nullptr);
  EXPECT_EQ(skin.status, TPlayState::Stop);

  // Play faults: a failed start; the plug-in stays bound and the title says the entry cannot
  // be played.
  FaultIn("Play");
  core.PlaySelectedEntry();
  EXPECT_FALSE(core.Playing);
  EXPECT_NE(host.InModule(), nullptr);
  EXPECT_EQ(skin.title, Entries[core.Selected + 1].Author + " - " + Entries[core.Selected + 1].Title +
                            kCannotPlayWord);
  EXPECT_EQ(skin.status, TPlayState::Stop);

  // Nothing faults any more: the same plug-in plays with its own title and length.
  FaultIn(nullptr);
  core.PlaySelectedEntry();
  ASSERT_TRUE(core.Playing);
  EXPECT_EQ(core.LengthMs, 3000);
  EXPECT_EQ(skin.title, Entries[1].Author + " - Test signal 44100 Hz - Length: 00:03 - ");
  const DWORD start = GetTickCount();
  while (Report()->framesWritten < 4410 && GetTickCount() - start < 5000) Sleep(20);
  EXPECT_GE(Report()->framesWritten, 4410);
  core.UpdatePlayback();
  EXPECT_EQ(skin.bitrate, 16);
}

TEST_F(PluginFaults, ACppExceptionFromACallStillReachesThePlayersCatch) {
  core.RegisterPlugins();
  core.Selected = 0;
  core.PlaySelectedEntry();
  ASSERT_TRUE(core.Playing);
  In_Module* mod = host.InModule();
  auto isOurFile = mod->IsOurFile;
  mod->IsOurFile = [](const char*) -> int { throw std::runtime_error("loop command"); };
  const int refreshes = skin.meterRefreshes;
  core.UpdatePlayback();
  EXPECT_EQ(skin.meterRefreshes, refreshes + 1) << "the tick went on after the exception";
  mod->IsOurFile = isOurFile;
  // A fault after the exception is still caught by a guard of its own.
  FaultIn("Pause");
  core.SkinPauseClick();
  EXPECT_EQ(skin.status, TPlayState::Pause);
}

TEST_F(PluginFaults, AFaultingSeekOnTheDecodeThreadIsDropped) {
  core.RegisterPlugins();
  core.Selected = 0;
  core.PlaySelectedEntry();
  ASSERT_TRUE(core.Playing);
  TestPluginReportData* report = Report();
  ASSERT_NE(report, nullptr);
  const DWORD start = GetTickCount();
  while (report->framesWritten == 0 && GetTickCount() - start < 5000) Sleep(10);
  // The plug-in's SetOutputTime is replaced by one that faults; the decode thread's own
  // guard catches it and the request is retired.
  static volatile int* nowhere = nullptr;
  In_Module* mod = host.InModule();
  auto seek = mod->SetOutputTime;
  mod->SetOutputTime = [](int) { *nowhere = 1; };
  const long before = report->framesWritten;
  PendingSeek = 1000;
  while (PendingSeek.load() != -1 && GetTickCount() - start < 8000) Sleep(10);
  EXPECT_EQ(PendingSeek.load(), -1);
  while (report->framesWritten <= before + 576 && GetTickCount() - start < 8000) Sleep(10);
  EXPECT_GT(report->framesWritten, before + 576) << "the decode thread goes on";
  mod->SetOutputTime = seek;
}

}  // namespace
