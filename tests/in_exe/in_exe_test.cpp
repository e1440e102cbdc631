// in_exe.dll black-box through its In_Module under Wine, with the capturing test host. The
// entry program is exe_probe, copied under the names the cases need; it reports how it was
// started and ticks while its main thread runs.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "plughost.h"
#include "testsupport.h"

namespace {

using pp::test::PlugHost;

std::string BinDir() { return pp::test::BinPath(""); }

std::string WinPath(const std::string& path) {
  char full[MAX_PATH];
  DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  return n > 0 && n < MAX_PATH ? std::string(full, n) : path;
}

// A copy of the probe named `name` (e.g. "firebird.exe") that runs `ticks` x 10 ms.
struct Probe {
  std::string exe, base;
  Probe(const std::string& name, long ticks) {
    exe = WinPath(pp::test::TempDir() + name);
    base = exe.substr(0, exe.rfind('.'));
    DeleteFileA((base + ".log").c_str());
    DeleteFileA((base + ".ticks").c_str());
    EXPECT_TRUE(CopyFileA(WinPath(BinDir() + "in_exe_probe.exe").c_str(), exe.c_str(), FALSE));
    std::ofstream(base + ".cfg") << ticks << "\n";
  }
  // The lines of its report (command line, folder, start-up flags, show value, process id);
  // waits up to 10 s for it to appear.
  std::vector<std::string> Report() const {
    std::vector<std::string> lines;
    for (int i = 0; i < 1000 && lines.size() < 5; ++i) {
      lines.clear();
      std::ifstream f(base + ".log");
      for (std::string l; std::getline(f, l);) lines.push_back(l);
      if (lines.size() < 5) Sleep(10);
    }
    return lines;
  }
  HANDLE OpenProcessHandle() const {
    std::vector<std::string> r = Report();
    if (r.size() < 5) return nullptr;
    return OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, std::stoul(r[4]));
  }
  long Ticks() const {
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExA((base + ".ticks").c_str(), GetFileExInfoStandard, &a)) return -1;
    return static_cast<long>(a.nFileSizeLow);
  }
};

class InExe : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(host_.Window(), nullptr);  // the end-of-file notice needs a real window
    ASSERT_TRUE(host_.Load(BinDir() + "in_exe.dll"));
    m_ = host_.Module();
  }
  PlugHost host_;
  In_Module* m_ = nullptr;
};

TEST_F(InExe, RecordAndCallsBeforeAnyPlay) {
  EXPECT_EQ(m_->version, 0x100);
  EXPECT_STREQ(m_->description, "EXE Player Plugin");
  const char kExt[] = "EXE\0Executable file (*.exe)\0";  // plus the closing empty text
  EXPECT_EQ(std::string(m_->FileExtensions, sizeof kExt), std::string(kExt, sizeof kExt));
  EXPECT_EQ(m_->is_seekable, 1);
  EXPECT_EQ(m_->UsesOutputPlug, 1);
  EXPECT_EQ(m_->EQSet, nullptr);
  EXPECT_EQ(m_->GetLength(), 0);
  EXPECT_EQ(m_->IsOurFile("C:\\x\\tune.exe"), 0);
  EXPECT_EQ(m_->InfoBox("C:\\x\\tune.exe", host_.Window()), 0);
  EXPECT_EQ(m_->IsPaused(), 0);

  // Stop without Play: closes the output, terminates nothing, posts nothing.
  m_->Stop();
  m_->Stop();
  host_.Pump(100);
  EXPECT_EQ(host_.CloseCount(), 2);
  EXPECT_EQ(host_.EndOfFileCount(), 0);
}

// Opens a box through `show` on a thread of its own, reads the box's caption and text, then
// presses OK. Empty strings when no box appeared within 10 s.
struct BoxSeen { std::string caption, text; };
struct BoxCall { void(WA_CDECL* show)(WaHwnd); WaHwnd owner; };
DWORD WINAPI ShowBox(LPVOID p) {
  BoxCall* c = static_cast<BoxCall*>(p);
  c->show(c->owner);
  return 0;
}
BoxSeen OpenAndReadBox(void(WA_CDECL* show)(WaHwnd), WaHwnd owner, const char* caption) {
  BoxCall call{show, owner};
  HANDLE t = CreateThread(nullptr, 0, ShowBox, &call, 0, nullptr);
  BoxSeen seen;
  HWND box = nullptr;
  for (int i = 0; i < 1000 && !box; ++i) {
    box = FindWindowA("#32770", caption);
    MSG m;  // the owner lives on this thread: keep its messages flowing
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    if (!box) Sleep(10);
  }
  if (box) {
    char buf[256] = "";
    GetWindowTextA(box, buf, sizeof buf);
    seen.caption = buf;
    GetDlgItemTextA(box, 0xFFFF, buf, sizeof buf);  // the box's text control
    seen.text = buf;
    PostMessageA(box, WM_COMMAND, IDOK, 0);
  }
  for (int i = 0; i < 1000 && WaitForSingleObject(t, 10) == WAIT_TIMEOUT; ++i) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  }
  CloseHandle(t);
  return seen;
}

TEST_F(InExe, ConfigAndAboutBoxes) {
  BoxSeen config = OpenAndReadBox(m_->Config, host_.Window(), "Configuration");
  EXPECT_EQ(config.caption, "Configuration");
  EXPECT_EQ(config.text, "No configuration yet");
  BoxSeen about = OpenAndReadBox(m_->About, host_.Window(), "About IN_EXE.DLL");
  EXPECT_EQ(about.caption, "About IN_EXE.DLL");
  EXPECT_EQ(about.text.rfind("EXE Player Plugin\r", 0), 0u) << about.text;
  EXPECT_GT(about.text.size(), std::string("EXE Player Plugin\r").size());
}

TEST_F(InExe, FileInfoTitleIsLastComponentWithoutExtension) {
  struct Case { const char* file; const char* title; };
  const Case cases[] = {
      {"C:\\pack\\data\\32k_exe\\firebird\\firebird.exe", "firebird"},
      {"/pack/lantern.walk.exe", "lantern.walk"},
      {"D:tune.exe", "tune"},
      {"C:\\dir.v2\\prog", "prog"},
      {"noext", "noext"},
      {"C:\\folder\\", ""},
  };
  for (const Case& c : cases) {
    char title[64] = "garbage";
    int len = 0;
    m_->GetFileInfo(c.file, title, &len);
    EXPECT_STREQ(title, c.title) << c.file;
    EXPECT_EQ(len, 3600000) << c.file;
  }
  m_->GetFileInfo("C:\\a.exe", nullptr, nullptr);  // either output may be left out

  // A name longer than the host's title buffer is cut to fit it.
  std::string huge(70000, 'x');
  std::vector<char> title(winamp::kTitleBufferSize + 16, '#');
  m_->GetFileInfo(huge.c_str(), title.data(), nullptr);
  EXPECT_EQ(std::string(title.data()).size(), static_cast<size_t>(winamp::kTitleBufferSize - 1));
  EXPECT_EQ(title[winamp::kTitleBufferSize], '#');
}

TEST_F(InExe, PlaysSilenceWhileTheProgramRunsThenOneEndOfFile) {
  Probe probe("firebird.exe", 120);  // about 1.2 s of its own
  host_.SetRealTime(true);
  ASSERT_EQ(m_->Play(probe.exe.c_str()), 0);

  char title[256] = "";
  int len = 0;
  m_->GetFileInfo(nullptr, title, &len);
  EXPECT_STREQ(title, "firebird");
  EXPECT_EQ(len, 3600000);
  EXPECT_EQ(m_->GetLength(), 3600000);

  // Output opened for 44.1 kHz 16-bit stereo; host told in the documented order and values.
  EXPECT_EQ(host_.OpenFormat().rate, 44100);
  EXPECT_EQ(host_.OpenFormat().channels, 2);
  EXPECT_EQ(host_.OpenFormat().bits, 16);
  EXPECT_EQ(host_.SetInfoCount(), 1);
  EXPECT_EQ(host_.SaVsaInitCount(), 1);
  EXPECT_EQ(host_.VsaSetInfoRate(), 44100);
  EXPECT_EQ(host_.VsaSetInfoChannels(), 2);
  EXPECT_EQ(host_.LastVolume(), -666);

  // How the program was started: its quoted path and one space, in our folder, shown normally.
  std::vector<std::string> report = probe.Report();
  ASSERT_EQ(report.size(), 5u);
  EXPECT_EQ(report[0], "\"" + probe.exe + "\" ");
  char cwd[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, cwd);
  std::string dir = cwd;
  EXPECT_EQ(report[1] + "\\", dir + (dir.back() == '\\' ? "" : "\\"));
  EXPECT_EQ(report[2], "1");  // STARTF_USESHOWWINDOW
  EXPECT_EQ(report[3], "1");  // SW_SHOWNORMAL
  HANDLE proc = probe.OpenProcessHandle();
  ASSERT_NE(proc, nullptr);

  host_.Pump(300);
  int t1 = m_->GetOutputTime();
  host_.Pump(400);
  int t2 = m_->GetOutputTime();
  EXPECT_GT(t2, t1 + 200);  // the played time follows the clock

  ASSERT_TRUE(host_.WaitEndOfFile(15000));
  host_.Pump(500);
  EXPECT_EQ(host_.EndOfFileCount(), 1);
  EXPECT_EQ(WaitForSingleObject(proc, 0), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(proc, &code);
  EXPECT_EQ(code, 7u);  // it ended by itself
  CloseHandle(proc);

  std::vector<int> sizes = host_.WriteSizes();
  ASSERT_FALSE(sizes.empty());
  EXPECT_TRUE(std::all_of(sizes.begin(), sizes.end(), [](int s) { return s == 2304; }));
  std::vector<uint8_t> pcm = host_.Pcm();
  EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_GE(host_.WrittenMs(), 1000);
  EXPECT_EQ(host_.SaAddCount(), static_cast<int>(sizes.size()));
  EXPECT_EQ(host_.VsaAddCount(), static_cast<int>(sizes.size()));

  m_->Stop();
  EXPECT_EQ(host_.CloseCount(), 1);
}

TEST_F(InExe, PauseHoldsTheProgramAndStopTerminatesIt) {
  Probe probe("paused.exe", 100000);
  host_.SetRealTime(true);
  ASSERT_EQ(m_->Play(probe.exe.c_str()), 0);
  HANDLE proc = probe.OpenProcessHandle();
  ASSERT_NE(proc, nullptr);
  host_.Pump(500);
  EXPECT_GT(probe.Ticks(), 5);

  m_->Pause();
  EXPECT_EQ(m_->IsPaused(), 1);
  host_.Pump(100);
  long held = probe.Ticks();
  size_t written = host_.WriteSizes().size();
  host_.Pump(600);
  EXPECT_EQ(probe.Ticks(), held);
  EXPECT_EQ(host_.WriteSizes().size(), written);

  m_->UnPause();
  EXPECT_EQ(m_->IsPaused(), 0);
  host_.Pump(600);
  EXPECT_GT(probe.Ticks(), held + 10);
  EXPECT_GT(host_.WriteSizes().size(), written);

  m_->Stop();
  EXPECT_EQ(WaitForSingleObject(proc, 5000), WAIT_OBJECT_0);
  DWORD code = 7;
  GetExitCodeProcess(proc, &code);
  EXPECT_EQ(code, 0u);  // terminated, not finished
  CloseHandle(proc);
  EXPECT_EQ(host_.CloseCount(), 1);
  host_.Pump(300);
  EXPECT_EQ(host_.EndOfFileCount(), 0);
}

TEST_F(InExe, SeekRestartsTheReportedTimeAndTheProgramPlaysOn) {
  Probe probe("seek.exe", 100000);
  host_.SetRealTime(true);
  ASSERT_EQ(m_->Play(probe.exe.c_str()), 0);
  HANDLE proc = probe.OpenProcessHandle();
  ASSERT_NE(proc, nullptr);
  host_.Pump(1500);
  int before = m_->GetOutputTime();
  EXPECT_GT(before, 1000);

  m_->SetOutputTime(90000);
  host_.Pump(200);
  EXPECT_EQ(host_.FlushCount(), 1);
  EXPECT_EQ(host_.LastFlushMs(), 0);
  int after = m_->GetOutputTime();
  EXPECT_LT(after, 800);
  long ticks = probe.Ticks();
  host_.Pump(400);
  EXPECT_GT(m_->GetOutputTime(), after);
  EXPECT_GT(probe.Ticks(), ticks);
  EXPECT_EQ(WaitForSingleObject(proc, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  m_->Stop();
  EXPECT_EQ(WaitForSingleObject(proc, 5000), WAIT_OBJECT_0);
  CloseHandle(proc);
  EXPECT_EQ(host_.EndOfFileCount(), 0);
}

TEST_F(InExe, MissingProgramFailsAndEmptyNameRunsTheCommandInterpreter) {
  std::string missing = WinPath(pp::test::TempDir() + "no_such_tune.exe");
  EXPECT_EQ(m_->Play(missing.c_str()), 1);
  EXPECT_EQ(host_.OpenCount(), 0);

  // "cmd" /C with nothing to do ends at once: the entry ends with one notice.
  ASSERT_EQ(m_->Play(""), 0);
  EXPECT_EQ(host_.OpenCount(), 1);
  ASSERT_TRUE(host_.WaitEndOfFile(15000));
  host_.Pump(300);
  EXPECT_EQ(host_.EndOfFileCount(), 1);
  m_->Stop();
}

}  // namespace
