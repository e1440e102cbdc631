// The preferences dialog and the info box of in_ayx.dll, driven under Wine through window
// messages from a second thread while the plug-in runs them modally, as a user would.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "fixtures.h"
#include "in_ayx/resource.h"
#include "plughost.h"
#include "testsupport.h"

namespace {

using ayx::test::IniPath;
using ayx::test::SongDesc;
using pp::test::PlugHost;

std::string DllPath() { return pp::test::BinPath("in_ayx.dll"); }

std::string Ini(const char* key) {
  char buf[300];
  GetPrivateProfileStringA("Kestro plugin", key, "<missing>", buf, sizeof buf, IniPath().c_str());
  return buf;
}

std::string Text(HWND dlg, int id) {
  char buf[1024] = {0};
  GetDlgItemTextA(dlg, id, buf, sizeof buf);
  return buf;
}
bool Checked(HWND dlg, int id) { return SendDlgItemMessageA(dlg, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }
bool Enabled(HWND dlg, int id) { return IsWindowEnabled(GetDlgItem(dlg, id)) != 0; }
// The control holding the keyboard focus in the dialog's thread.
HWND Focus(HWND dlg) {
  GUITHREADINFO gti{};
  gti.cbSize = sizeof gti;
  GetGUIThreadInfo(GetWindowThreadProcessId(dlg, nullptr), &gti);
  return gti.hwndFocus;
}

void Type(HWND dlg, int id, const char* text) { SendDlgItemMessageA(dlg, id, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)); }
// Selects one radio of a group, as a click does: the others go off, the dialog is told.
void Choose(HWND dlg, int id, std::initializer_list<int> group) {
  for (int g : group) SendDlgItemMessageA(dlg, g, BM_SETCHECK, g == id ? BST_CHECKED : BST_UNCHECKED, 0);
  SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
}
void Press(HWND dlg, int id) {
  SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
}
void Slide(HWND dlg, int id, int pos) {
  HWND tb = GetDlgItem(dlg, id);
  SendMessageA(tb, TBM_SETPOS, TRUE, pos);
  SendMessageA(dlg, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(tb));
}

const std::initializer_list<int> kStereo = {IDC_ST_ABC, IDC_ST_ACB, IDC_ST_BAC, IDC_ST_BCA,
                                            IDC_ST_CAB, IDC_ST_CBA, IDC_ST_MONO, IDC_ST_DEFAULT};
const std::initializer_list<int> kRates = {IDC_RATE_44100, IDC_RATE_22050, IDC_RATE_11025, IDC_RATE_CUSTOM};

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override { DeleteFileA(IniPath().c_str()); }
  void TearDown() override {
    if (host_.Module()) host_.Module()->Stop();
    host_.Unload();
    DeleteFileA(IniPath().c_str());
  }
  void Setting(const char* key, const char* value) {
    WritePrivateProfileStringA("Kestro plugin", key, value, IniPath().c_str());
  }
  In_Module* Load() {
    EXPECT_TRUE(host_.Load(DllPath()));
    return host_.Module();
  }
  // Runs `open` (which shows a modal dialog captioned `caption`) on this thread while
  // `drive` works the dialog from another; `drive` must close it.
  void Drive(const char* caption, const std::function<void()>& open, const std::function<void(HWND)>& drive) {
    bool found = false;
    std::thread t([&] {
      HWND dlg = nullptr;
      // A modal dialog shows itself once its initialisation is done.
      for (int i = 0; i < 500 && !dlg; ++i) {
        dlg = FindWindowA(nullptr, caption);
        if (dlg && !IsWindowVisible(dlg)) dlg = nullptr;
        if (!dlg) Sleep(10);
      }
      found = dlg != nullptr;
      if (dlg) drive(dlg);
    });
    open();
    t.join();
    ASSERT_TRUE(found) << caption;
  }
  void Prefs(const std::function<void(HWND)>& drive) {
    In_Module* m = host_.Module();
    Drive("Kestro AY/YM Emulator Preferences", [&] { m->Config(host_.Window()); }, drive);
  }
  void Info(const std::string& file, const std::function<void(HWND)>& drive) {
    In_Module* m = host_.Module();
    Drive("AYX File Info Box", [&] { EXPECT_EQ(m->InfoBox(file.c_str(), host_.Window()), 0); }, drive);
  }
  PlugHost host_;
};

TEST_F(Dialogs, SettingsFileBesideTheHostWithAllKeys) {
  In_Module* m = Load();
  m->Quit();
  const char* keys[] = {"freq", "bps", "stereo", "chip", "pfreq", "cfreq", "thread", "surrnd",
                        "title", "repeat", "fader", "amp_a", "amp_b", "amp_c", "amp_m"};
  const char* values[] = {"44100", "16", "254", "254", "-1", "-1", "2", "0", "%1 - %2", "0", "0", "100", "100", "100", "70"};
  for (int i = 0; i < 15; ++i) EXPECT_EQ(Ini(keys[i]), values[i]) << keys[i];
}

TEST_F(Dialogs, PreferencesOpenFromTheSettings) {
  Setting("stereo", "3");
  Setting("freq", "32000");
  Setting("chip", "255");
  Setting("bps", "8");
  Setting("pfreq", "-1");
  Setting("cfreq", "1500000");
  Setting("amp_m", "35");
  Setting("amp_a", "12");
  Setting("repeat", "1");
  Setting("thread", "4");
  Load();
  Prefs([](HWND d) {
    EXPECT_TRUE(Checked(d, IDC_ST_DEFAULT));  // 3 is no layout code
    EXPECT_TRUE(Checked(d, IDC_RATE_CUSTOM));
    EXPECT_EQ(Text(d, IDC_RATE_EDIT), "32000");
    EXPECT_TRUE(Checked(d, IDC_CHIP_YM));
    EXPECT_TRUE(Checked(d, IDC_BPS8));
    EXPECT_EQ(Text(d, IDC_PFREQ), "def");
    EXPECT_EQ(Text(d, IDC_CFREQ), "1500000");
    EXPECT_EQ(SendDlgItemMessageA(d, IDC_AMP_M, TBM_GETPOS, 0, 0), 7);
    EXPECT_EQ(Text(d, IDC_LBL_M), "M: 35");
    EXPECT_EQ(SendDlgItemMessageA(d, IDC_AMP_A, TBM_GETPOS, 0, 0), 2);
    EXPECT_EQ(SendDlgItemMessageA(d, IDC_PRIORITY, TBM_GETPOS, 0, 0), 4);
    EXPECT_TRUE(Checked(d, IDC_REPEAT));
    EXPECT_FALSE(Checked(d, IDC_SURROUND));
    Press(d, IDOK);
  });
  host_.Module()->Quit();
  EXPECT_EQ(Ini("stereo"), "254");
  EXPECT_EQ(Ini("freq"), "32000");
  EXPECT_EQ(Ini("chip"), "255");
  EXPECT_EQ(Ini("bps"), "8");
  EXPECT_EQ(Ini("amp_m"), "35");  // no slider moved
  EXPECT_EQ(Ini("amp_a"), "10");  // the first notification read the slider at position 2
  EXPECT_EQ(Ini("thread"), "4");
}

TEST_F(Dialogs, PreferencesStoreRules) {
  struct Case {
    const char* rate;  // typed into the custom rate
    const char *cfreq, *pfreq, *fader;
    const char *want_freq, *want_cfreq, *want_pfreq, *want_fader;
  } cases[] = {
      {"96000", "def", "def", "0", "48000", "-1", "-1", "0"},
      {"11025", "999999", "0", "7", "11025", "-1", "-1", "7"},
      {"8000", "2000000", "100", "x", "8000", "2000000", "100", "0"},
      {"12ab", "1773400x", "50", "9", "48000", "-1", "50", "9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    Load();
    Prefs([&](HWND d) {
      Choose(d, IDC_RATE_CUSTOM, kRates);
      Type(d, IDC_RATE_EDIT, c.rate);
      Type(d, IDC_CFREQ, c.cfreq);
      Type(d, IDC_PFREQ, c.pfreq);
      Type(d, IDC_FADER, c.fader);
      Type(d, IDC_TITLE, "%9 %7");
      Choose(d, IDC_ST_CBA, kStereo);
      Choose(d, IDC_CHIP_AY, {IDC_CHIP_DEFAULT, IDC_CHIP_AY, IDC_CHIP_YM});
      SendDlgItemMessageA(d, IDC_SURROUND, BM_SETCHECK, BST_CHECKED, 0);
      Press(d, IDOK);
    });
    host_.Module()->Quit();
    EXPECT_EQ(Ini("freq"), c.want_freq);
    EXPECT_EQ(Ini("cfreq"), c.want_cfreq);
    EXPECT_EQ(Ini("pfreq"), c.want_pfreq);
    EXPECT_EQ(Ini("fader"), c.want_fader);
    EXPECT_EQ(Ini("title"), "%9 %7");
    EXPECT_EQ(Ini("stereo"), "132");
    EXPECT_EQ(Ini("chip"), "0");
    EXPECT_EQ(Ini("surrnd"), "1");
    host_.Unload();
  }
  // 11025 typed as a custom rate opens on the 11025 Hz radio next time.
  Setting("freq", "11025");
  Load();
  Prefs([](HWND d) {
    EXPECT_TRUE(Checked(d, IDC_RATE_11025));
    EXPECT_FALSE(Checked(d, IDC_RATE_CUSTOM));
    Press(d, IDCANCEL);
  });
}

TEST_F(Dialogs, CancelDropsEditsButKeepsSliderMovesWhichActAtOnce) {
  SongDesc s;
  s.frames = 3000;  // channel A alone at level 15, mono
  std::string path = ayx::test::WriteSong("slider.ayx", s);
  In_Module* m = Load();
  host_.SetRealTime(true, 150);
  ASSERT_EQ(m->Play(path.c_str()), 0);
  host_.Pump(200);
  size_t moved_at = 0;
  Prefs([&](HWND d) {
    Type(d, IDC_PFREQ, "60");
    Slide(d, IDC_AMP_A, 0);
    EXPECT_EQ(Text(d, IDC_LBL_A), "A: 0");
    moved_at = host_.Pcm().size();
    Sleep(600);
    Press(d, IDCANCEL);
  });
  std::vector<uint8_t> pcm = host_.Pcm();
  ASSERT_GT(pcm.size(), moved_at + 4 * 882 * 2);
  // What was rendered after the move (past the ring's head start) is silent.
  for (size_t i = pcm.size() - 882 * 2; i < pcm.size(); ++i) ASSERT_EQ(pcm[i], 0) << i;
  m->Stop();
  m->Quit();
  EXPECT_EQ(Ini("amp_a"), "0");
  EXPECT_EQ(Ini("pfreq"), "-1");  // the typed value went with Cancel
}

std::vector<uint8_t> StreamOf(const std::vector<uint8_t>& file) {
  ayx::Lh5MemorySource src(file.data(), file.size());
  ayx::AyxHeader h;
  ayx::AyxTexts t;
  uint32_t off = 0;
  EXPECT_EQ(ayx::ReadHead(src, h, t, off), ayx::ReadStatus::kOk);
  return std::vector<uint8_t>(file.begin() + off, file.end());
}

TEST_F(Dialogs, InfoBoxFillsAndSavesWithTheFieldRules) {
  SongDesc s;
  s.ym = true;
  s.stereo = 3;
  s.frames = 3000;
  s.year = 1998;
  s.texts = {"Waltz", "Hedda", "Demo", "VT", "A comment"};
  std::string path = ayx::test::WriteSong("info.ayx", s);
  const std::vector<uint8_t> before = pp::test::ReadFileBytes(path);
  Load();
  Info(path, [&](HWND d) {
    EXPECT_EQ(Text(d, IDC_PATH), path);
    EXPECT_EQ(Text(d, IDC_I_MODE), "YM / BAC stereo");
    EXPECT_EQ(Text(d, IDC_I_TITLE), "Waltz");
    EXPECT_EQ(Text(d, IDC_I_ARTIST), "Hedda");
    EXPECT_EQ(Text(d, IDC_I_FROM), "Demo");
    EXPECT_EQ(Text(d, IDC_I_YEAR), "1998");
    EXPECT_EQ(Text(d, IDC_I_CFREQ), "1773400");
    std::string facts = Text(d, IDC_I_FACTS);
    EXPECT_NE(facts.find("Size: " + std::to_string(before.size()) + " bytes\r\n"), std::string::npos);
    EXPECT_NE(facts.find("Real size: 42000 bytes\r\nLength: 3000 VBLs\r\nTime: 60 seconds\r\n"), std::string::npos);
    EXPECT_NE(facts.find("Mode: 0 Hz / 0 bit\r\n.AYX v2.00 detected"), std::string::npos);
    EXPECT_FALSE(Enabled(d, IDC_SAVE));
    EXPECT_EQ(Focus(d), GetDlgItem(d, IDCANCEL));
    Type(d, IDC_I_LOOP, "70000");
    EXPECT_TRUE(Enabled(d, IDC_SAVE));
    Type(d, IDC_I_YEAR, "1899");
    Type(d, IDC_I_CFREQ, "3500000");
    Type(d, IDC_I_PFREQ, "0");
    Type(d, IDC_I_TITLE, std::string(260, 'x').c_str());
    SendDlgItemMessageA(d, IDC_I_MODE, CB_SETCURSEL, 6, 0);  // AY / CBA stereo
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDC_I_MODE, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(d, IDC_I_MODE)));
    Press(d, IDC_SAVE);
    EXPECT_FALSE(Enabled(d, IDC_SAVE));
    EXPECT_EQ(Focus(d), GetDlgItem(d, IDCANCEL));
    Press(d, IDCANCEL);
  });
  std::vector<uint8_t> after = pp::test::ReadFileBytes(path);
  ayx::Lh5MemorySource src(after.data(), after.size());
  ayx::AyxHeader h;
  ayx::AyxTexts t;
  uint32_t off = 0;
  ASSERT_EQ(ayx::ReadHead(src, h, t, off), ayx::ReadStatus::kOk);
  EXPECT_FALSE(h.ym);
  EXPECT_EQ(after[0], 'a');
  EXPECT_EQ(after[2], 6);
  EXPECT_EQ(h.loop, 0);
  EXPECT_EQ(h.year, 0);
  EXPECT_EQ(h.clock, 1773400u);
  EXPECT_EQ(h.player_freq, 50);
  EXPECT_EQ(h.unpacked, 42000u);
  EXPECT_EQ(t.title, std::string(254, 'x'));  // the field takes 254 characters
  EXPECT_EQ(t.author, "Hedda");
  EXPECT_EQ(t.comment, "A comment");
  EXPECT_EQ(StreamOf(after), StreamOf(before));  // the packed dump byte for byte
  EXPECT_FALSE(pp::test::ReadFileBytes(ayx::test::TempPath("temp.$$$")).size() > 0);

  // The next opening shows the saved year as empty.
  Info(path, [](HWND d) {
    EXPECT_EQ(Text(d, IDC_I_YEAR), "");
    EXPECT_EQ(Text(d, IDC_I_MODE), "AY / CBA stereo");
    Press(d, IDCANCEL);
  });
}

TEST_F(Dialogs, InfoBoxClearAndSaveKeepsTheFilePlayable) {
  SongDesc s;
  s.frames = 200;
  s.player_freq = 60;
  s.clock = 2000000;
  s.loop = 5;
  s.year = 2001;
  s.texts = {"T", "A", "P", "K", "C"};
  std::string path = ayx::test::WriteSong("clear.ayx", s);
  const std::vector<uint8_t> before = pp::test::ReadFileBytes(path);
  In_Module* m = Load();
  Info(path, [](HWND d) {
    Press(d, IDC_CLEAR);
    EXPECT_EQ(Text(d, IDC_I_PFREQ), "50");
    EXPECT_EQ(Text(d, IDC_I_CFREQ), "1773400");
    EXPECT_EQ(Text(d, IDC_I_LOOP), "0");
    EXPECT_EQ(Text(d, IDC_I_TITLE), "");
    EXPECT_TRUE(Enabled(d, IDC_SAVE));
    Press(d, IDC_SAVE);
    Press(d, IDCANCEL);
  });
  std::vector<uint8_t> after = pp::test::ReadFileBytes(path);
  ASSERT_GE(after.size(), 21u);
  ayx::AyxHeader h;
  ASSERT_TRUE(ayx::ParseHeader(after.data(), h));
  EXPECT_EQ(h.player_freq, 50);
  EXPECT_EQ(h.clock, 1773400u);
  EXPECT_EQ(h.year, 0);
  EXPECT_EQ(h.loop, 0);
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + 16, after.begin() + 21), std::vector<uint8_t>(5, 0));
  EXPECT_EQ(StreamOf(after), StreamOf(before));
  EXPECT_EQ(m->Play(path.c_str()), 0);
  EXPECT_EQ(m->GetLength(), 20 * 200);
  m->Stop();
}

TEST_F(Dialogs, InfoBoxOfANonAyxFileStaysEmpty) {
  std::string path = ayx::test::TempPath("plain.txt");
  pp::test::WriteFileBytes(path, std::vector<uint8_t>(40, 'z'));
  Load();
  Info(path, [](HWND d) {
    EXPECT_EQ(Text(d, IDC_PATH), "");
    EXPECT_EQ(Text(d, IDC_I_FACTS), "");
    EXPECT_EQ(SendDlgItemMessageA(d, IDC_I_MODE, CB_GETCOUNT, 0, 0), 0);
    EXPECT_FALSE(Enabled(d, IDC_SAVE));
    Press(d, IDC_SAVE);  // does nothing
    Press(d, IDCANCEL);
  });
  EXPECT_EQ(pp::test::ReadFileBytes(path), std::vector<uint8_t>(40, 'z'));
}

TEST_F(Dialogs, PlayOfAMissingFileTellsTheUser) {
  In_Module* m = Load();
  std::string text;
  int result = 0;
  Drive("Error !", [&] { result = m->Play(ayx::test::TempPath("nowhere.ayx").c_str()); }, [&](HWND box) {
    char buf[256] = {0};
    // The message box's text is its static control (identifier 0xFFFF).
    GetDlgItemTextA(box, 0xFFFF, buf, sizeof buf);
    text = buf;
    PostMessageA(box, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(text, "Cannot open music file");
}

}  // namespace
