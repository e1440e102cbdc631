// The file info box (resource 101): shows an AYX file's facts and edits its tag. "Save"
// rewrites the file with the new header and texts and its packed dump byte for byte,
// through a temporary file beside it that then replaces the file in one step, so the file
// is never lost whatever fails. Host's thread.
#include <windows.h>

#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "in_ayx/plugin_state.h"
#include "in_ayx/resource.h"

namespace ayx {

namespace {

const int kEditable[] = {IDC_I_TITLE, IDC_I_ARTIST, IDC_I_FROM,  IDC_I_PFREQ, IDC_I_CFREQ,
                         IDC_I_LOOP,  IDC_I_TRACKER, IDC_I_YEAR, IDC_I_COMMENT};
bool g_filling = false;

std::string ItemText(HWND dlg, int id, int max_chars = 1023) {
  std::vector<char> buf(static_cast<size_t>(max_chars) + 1, 0);
  GetDlgItemTextA(dlg, id, buf.data(), max_chars + 1);
  return buf.data();
}

void SaveDone(HWND dlg) {
  EnableWindow(GetDlgItem(dlg, IDC_SAVE), FALSE);
  SetFocus(GetDlgItem(dlg, IDCANCEL));
}

void Fill(HWND dlg) {
  const int limits[][2] = {{IDC_I_TITLE, 254}, {IDC_I_FROM, 254},  {IDC_I_ARTIST, 254},
                           {IDC_I_YEAR, 4},    {IDC_I_TRACKER, 254}, {IDC_I_PFREQ, 3},
                           {IDC_I_LOOP, 5},    {IDC_I_CFREQ, 7},   {IDC_I_COMMENT, 254}};
  for (auto& l : limits) SendDlgItemMessageA(dlg, l[0], EM_LIMITTEXT, l[1], 0);
  const std::string& path = State().infobox_file;
  HANDLE f = OpenForReading(path);
  if (f == INVALID_HANDLE_VALUE) return;
  LARGE_INTEGER size{};
  GetFileSizeEx(f, &size);
  FileSource src(f);
  AyxHeader h;
  AyxTexts t;
  uint32_t offset = 0;
  ReadStatus st = ReadHead(src, h, t, offset);
  CloseHandle(f);
  if (st != ReadStatus::kOk) return;  // not AYX, or cut inside its texts
  SetDlgItemTextA(dlg, IDC_PATH, path.c_str());
  SetDlgItemTextA(dlg, IDC_I_TITLE, t.title.c_str());
  SetDlgItemTextA(dlg, IDC_I_ARTIST, t.author.c_str());
  SetDlgItemTextA(dlg, IDC_I_FROM, t.program.c_str());
  SetDlgItemTextA(dlg, IDC_I_TRACKER, t.tracker.c_str());
  SetDlgItemTextA(dlg, IDC_I_COMMENT, t.comment.c_str());
  SetDlgItemTextA(dlg, IDC_I_PFREQ, std::to_string(h.player_freq).c_str());
  SetDlgItemTextA(dlg, IDC_I_CFREQ, std::to_string(h.clock).c_str());
  SetDlgItemTextA(dlg, IDC_I_LOOP, std::to_string(h.loop).c_str());
  SetDlgItemTextA(dlg, IDC_I_YEAR, h.year ? std::to_string(h.year).c_str() : "");
  for (int p = 0; p < kModeCount; ++p) SendDlgItemMessageA(dlg, IDC_I_MODE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ModeName(p)));
  SendDlgItemMessageA(dlg, IDC_I_MODE, CB_SETCURSEL, ModePosition(h.ym, h.stereo), 0);
  const uint32_t n = h.Frames();
  std::string facts = "Size: " + std::to_string(size.QuadPart) + " bytes\r\n" +
                      "Real size: " + std::to_string(h.unpacked) + " bytes\r\n" +
                      "Length: " + std::to_string(n) + " VBLs\r\n" +
                      "Time: " + std::to_string(h.player_freq ? n / h.player_freq : 0) + " seconds\r\n" +
                      "Mode: " + std::to_string(State().last_rate) + " Hz / " +
                      std::to_string(State().last_bits) + " bit\r\n" + ".AYX v2.00 detected";
  SetDlgItemTextA(dlg, IDC_I_FACTS, facts.c_str());
}

void Save(HWND dlg) {
  const std::string& path = State().infobox_file;
  HANDLE f = OpenForReading(path);
  if (f == INVALID_HANDLE_VALUE) return;
  FileSource src(f);
  AyxHeader old;
  AyxTexts ignored;
  uint32_t offset = 0;
  ReadStatus st = ReadHead(src, old, ignored, offset);
  std::vector<uint8_t> packed;
  if (st == ReadStatus::kOk) {
    uint8_t buf[4096];
    for (;;) {
      size_t got = src.Read(buf, sizeof buf);
      packed.insert(packed.end(), buf, buf + got);
      if (got < sizeof buf) break;
    }
  }
  CloseHandle(f);
  if (st != ReadStatus::kOk) return;

  int pos = static_cast<int>(SendDlgItemMessageA(dlg, IDC_I_MODE, CB_GETCURSEL, 0, 0));
  AyxHeader h = HeaderFromFields(pos < 0 ? kModeCount : pos, ItemText(dlg, IDC_I_LOOP, 7),
                                 ItemText(dlg, IDC_I_CFREQ), ItemText(dlg, IDC_I_PFREQ),
                                 ItemText(dlg, IDC_I_YEAR), old.unpacked);
  AyxTexts t;
  t.title = ItemText(dlg, IDC_I_TITLE, 254);
  t.author = ItemText(dlg, IDC_I_ARTIST, 254);
  t.program = ItemText(dlg, IDC_I_FROM, 254);
  t.tracker = ItemText(dlg, IDC_I_TRACKER, 254);
  t.comment = ItemText(dlg, IDC_I_COMMENT, 254);
  std::vector<uint8_t> bytes = BuildFile(h, t, packed);

  // The temporary file lives beside the AYX file so the replace stays on one volume.
  std::string temp = FolderOf(path) + "temp.$$$";
  HANDLE out = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  BOOL ok = WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size() && FlushFileBuffers(out);
  CloseHandle(out);
  if (!ok || !pp::MoveFileOver(temp, path)) {
    pp::DeleteFileIfPresent(temp);
    return;
  }
  SaveDone(dlg);
}

void Clear(HWND dlg) {
  for (int id : {IDC_I_TITLE, IDC_I_ARTIST, IDC_I_FROM, IDC_I_TRACKER, IDC_I_COMMENT, IDC_I_YEAR})
    SetDlgItemTextA(dlg, id, "");
  SetDlgItemTextA(dlg, IDC_I_PFREQ, "50");
  SetDlgItemTextA(dlg, IDC_I_CFREQ, "1773400");
  SetDlgItemTextA(dlg, IDC_I_LOOP, "0");
  EnableWindow(GetDlgItem(dlg, IDC_SAVE), TRUE);
}

}  // namespace

INT_PTR CALLBACK InfoBoxDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      g_filling = true;
      Fill(dlg);
      g_filling = false;
      SaveDone(dlg);
      return FALSE;  // the focus was set to Cancel
    case WM_COMMAND: {
      const int id = LOWORD(wp), code = HIWORD(wp);
      if (id == IDC_SAVE && code == BN_CLICKED) Save(dlg);
      else if (id == IDC_CLEAR && code == BN_CLICKED) Clear(dlg);
      else if (id == IDCANCEL) EndDialog(dlg, 0);
      else if (id == IDC_I_MODE && code == CBN_SELCHANGE) EnableWindow(GetDlgItem(dlg, IDC_SAVE), TRUE);
      else if (code == EN_CHANGE && !g_filling)
        for (int e : kEditable)
          if (e == id) EnableWindow(GetDlgItem(dlg, IDC_SAVE), TRUE);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace ayx
