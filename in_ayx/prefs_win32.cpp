// The preferences dialog (resource 116): edits the settings in memory on OK; the amplitude
// sliders act at once on the playing song and stay in effect after Cancel. Host's thread.
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "in_ayx/plugin_state.h"
#include "in_ayx/resource.h"

namespace ayx {

namespace {

struct RadioValue {
  int id;
  int32_t value;
};
const RadioValue kStereoRadios[] = {{IDC_ST_ABC, 1},   {IDC_ST_ACB, 129}, {IDC_ST_BAC, 2},
                                    {IDC_ST_BCA, 130}, {IDC_ST_CAB, 4},   {IDC_ST_CBA, 132},
                                    {IDC_ST_MONO, 0}};
const RadioValue kRateRadios[] = {{IDC_RATE_44100, 44100}, {IDC_RATE_22050, 22050}, {IDC_RATE_11025, 11025}};

struct AmpSlider {
  int track, label;
  const char* prefix;
  int32_t Settings::*field;
};
const AmpSlider kAmps[] = {{IDC_AMP_A, IDC_LBL_A, "A: ", &Settings::amp_a},
                           {IDC_AMP_B, IDC_LBL_B, "B: ", &Settings::amp_b},
                           {IDC_AMP_C, IDC_LBL_C, "C: ", &Settings::amp_c},
                           {IDC_AMP_M, IDC_LBL_M, "M: ", &Settings::amp_m}};

int32_t g_amp_sum = 0;  // sum of the four percentages after the last notification
bool g_filling = false;  // the dialog's own filling raises notifications: not the user's

bool Checked(HWND dlg, int id) { return IsDlgButtonChecked(dlg, id) == BST_CHECKED; }

std::string ItemText(HWND dlg, int id) {
  char buf[512] = {0};
  GetDlgItemTextA(dlg, id, buf, sizeof buf);
  return buf;
}

// An edit's number, or `fallback` when the text is not wholly a number inside [lo, hi].
int32_t EditNumber(HWND dlg, int id, int32_t lo, int32_t hi, int32_t fallback) {
  bool whole = false;
  int32_t v = ParseSettingInt(ItemText(dlg, id), &whole);
  return whole && v >= lo && v <= hi ? v : fallback;
}

void WriteAmpLabels(HWND dlg, const Settings& s) {
  for (const AmpSlider& a : kAmps)
    SetDlgItemTextA(dlg, a.label, (std::string(a.prefix) + std::to_string(s.*a.field)).c_str());
}

int32_t AmpSum(const Settings& s) { return s.amp_a + s.amp_b + s.amp_c + s.amp_m; }

// Any notification from a control: the sliders' positions become the amplitudes; when they
// changed, the labels are rewritten and the playing song's tables rebuilt at once.
void TakeSliders(HWND dlg) {
  if (g_filling) return;
  Settings& s = State().settings;
  for (const AmpSlider& a : kAmps)
    s.*a.field = static_cast<int32_t>(SendDlgItemMessageA(dlg, a.track, TBM_GETPOS, 0, 0)) * 5;
  const int32_t sum = AmpSum(s);
  if (sum == g_amp_sum) return;
  g_amp_sum = sum;
  WriteAmpLabels(dlg, s);
  if (Song* song = State().song.get()) {
    AyOutput& out = song->Output();
    out.amp_a = s.amp_a;
    out.amp_b = s.amp_b;
    out.amp_c = s.amp_c;
    out.amp_m = s.amp_m;
    out.BuildTables();
  }
}

void Fill(HWND dlg) {
  const Settings& s = State().settings;
  int stereo_id = IDC_ST_DEFAULT;
  for (const RadioValue& r : kStereoRadios)
    if (s.stereo == r.value) stereo_id = r.id;
  CheckDlgButton(dlg, stereo_id, BST_CHECKED);

  SendDlgItemMessageA(dlg, IDC_RATE_EDIT, EM_LIMITTEXT, 6, 0);
  SetDlgItemTextA(dlg, IDC_RATE_EDIT, "48000");
  int rate_id = IDC_RATE_CUSTOM;
  for (const RadioValue& r : kRateRadios)
    if (s.freq == r.value) rate_id = r.id;
  CheckDlgButton(dlg, rate_id, BST_CHECKED);
  if (rate_id == IDC_RATE_CUSTOM) SetDlgItemTextA(dlg, IDC_RATE_EDIT, std::to_string(s.freq).c_str());

  CheckDlgButton(dlg, s.chip == 0 ? IDC_CHIP_AY : s.chip == 255 ? IDC_CHIP_YM : IDC_CHIP_DEFAULT, BST_CHECKED);
  SendDlgItemMessageA(dlg, IDC_PRIORITY, TBM_SETRANGE, TRUE, MAKELPARAM(0, 4));
  SendDlgItemMessageA(dlg, IDC_PRIORITY, TBM_SETPOS, TRUE, s.thread);
  CheckDlgButton(dlg, s.bps == 8 ? IDC_BPS8 : IDC_BPS16, BST_CHECKED);

  SendDlgItemMessageA(dlg, IDC_CFREQ, EM_LIMITTEXT, 7, 0);
  SendDlgItemMessageA(dlg, IDC_PFREQ, EM_LIMITTEXT, 3, 0);
  SendDlgItemMessageA(dlg, IDC_TITLE, EM_LIMITTEXT, 254, 0);
  SendDlgItemMessageA(dlg, IDC_FADER, EM_LIMITTEXT, 1, 0);
  SetDlgItemTextA(dlg, IDC_CFREQ, s.cfreq == -1 ? "def" : std::to_string(s.cfreq).c_str());
  SetDlgItemTextA(dlg, IDC_PFREQ, s.pfreq == -1 ? "def" : std::to_string(s.pfreq).c_str());
  SetDlgItemTextA(dlg, IDC_TITLE, s.title.c_str());
  SetDlgItemTextA(dlg, IDC_FADER, std::to_string(s.fader).c_str());

  for (const AmpSlider& a : kAmps) {
    SendDlgItemMessageA(dlg, a.track, TBM_SETRANGE, TRUE, MAKELPARAM(0, 20));
    SendDlgItemMessageA(dlg, a.track, TBM_SETPOS, TRUE, s.*a.field / 5);
  }
  WriteAmpLabels(dlg, s);
  g_amp_sum = AmpSum(s);
  CheckDlgButton(dlg, IDC_REPEAT, s.repeat ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dlg, IDC_SURROUND, s.surrnd == 1 ? BST_CHECKED : BST_UNCHECKED);
}

void Store(HWND dlg) {
  Settings& s = State().settings;
  s.stereo = 254;
  for (const RadioValue& r : kStereoRadios)
    if (Checked(dlg, r.id)) s.stereo = r.value;
  s.freq = 44100;
  for (const RadioValue& r : kRateRadios)
    if (Checked(dlg, r.id)) s.freq = r.value;
  if (Checked(dlg, IDC_RATE_CUSTOM)) s.freq = EditNumber(dlg, IDC_RATE_EDIT, 8000, 48000, 48000);
  if (Checked(dlg, IDC_CHIP_DEFAULT)) s.chip = 254;
  if (Checked(dlg, IDC_CHIP_AY)) s.chip = 0;
  if (Checked(dlg, IDC_CHIP_YM)) s.chip = 255;
  s.thread = static_cast<int32_t>(SendDlgItemMessageA(dlg, IDC_PRIORITY, TBM_GETPOS, 0, 0));
  s.bps = Checked(dlg, IDC_BPS8) ? 8 : 16;
  s.cfreq = EditNumber(dlg, IDC_CFREQ, 1000000, 2000000, -1);
  s.pfreq = EditNumber(dlg, IDC_PFREQ, 1, 100, -1);
  s.title = ItemText(dlg, IDC_TITLE).substr(0, 255);
  s.fader = EditNumber(dlg, IDC_FADER, 1, 9, 0);
  s.repeat = Checked(dlg, IDC_REPEAT) ? 1 : 0;
  State().repeat = s.repeat;
  s.surrnd = Checked(dlg, IDC_SURROUND) ? 1 : 0;
}

}  // namespace

INT_PTR CALLBACK PrefsDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      g_filling = true;
      Fill(dlg);
      g_filling = false;
      return TRUE;
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_NOTIFY:
      TakeSliders(dlg);
      return FALSE;
    case WM_COMMAND:
      if (lp) TakeSliders(dlg);  // a control's notification (not a menu or accelerator)
      if (LOWORD(wp) == IDOK) {
        Store(dlg);
        EndDialog(dlg, IDOK);
        return TRUE;
      }
      if (LOWORD(wp) == IDCANCEL) {
        EndDialog(dlg, IDCANCEL);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

}  // namespace ayx
