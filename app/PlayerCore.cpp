#include "app/PlayerCore.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "app/Data.h"

const char PluginFileList[] =
    "in_mod.dll\0in_z0rba.dll\0in_exe.dll\0in_ayx.dll\0in_festalon.dll\0";

std::string MMSS(int32_t t) {
  const int32_t s = t / 1000, m = s / 60;
  auto digit = [](int32_t v) { return char('0' + std::abs(v)); };
  std::string r;
  r += digit((m / 10) % 10);
  r += digit(m % 10);
  r += ':';
  r += digit(((s % 60) / 10) % 10);
  r += digit((s % 60) % 10);
  return r;
}

int VolumeToOutput(int volume) { return volume * 255 / 100; }
int BalanceToPan(int balance) { return balance * 256 / 100 - 128; }

int32_t AdvanceAfterEnd(int32_t selected, bool shuffle) {
  int32_t n = selected;
  if (shuffle)
    n += (n % 3 == 2) ? -1 : 2;
  else
    n += 1;
  while (n < 0) n += kEntryCount;
  while (n > TPlayerCore::kLastPosition) n -= kEntryCount;
  return n;
}

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The file's extension with its dot, in lower case; "" when the name has none.
std::string FileExtension(const std::string& file) {
  const size_t slash = file.find_last_of("\\/");
  const size_t dot = file.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return Lower(file.substr(dot));
}

// A call into the plug-in (or the output module) through the host's guard. CallOr gives the
// call's result, or `failed` when a fault ended it.
template <typename F>
bool Guarded(IPlaybackHost& host, F&& f) {
  auto run = [&f] { f(); };
  using Run = decltype(run);
  return host.CallPlugin([](void* p) { (*static_cast<Run*>(p))(); }, &run);
}

template <typename R, typename F>
R CallOr(IPlaybackHost& host, R failed, F&& f) {
  R r = failed;
  if (!Guarded(host, [&] { r = f(); })) r = failed;
  return r;
}

// "file.nsf,3" names song 3 of file.nsf to a plug-in that takes such names: the file is
// the part before the comma.
bool EntryFileExists(IPlayerWindow& window, const std::string& path) {
  if (window.FileExists(path)) return true;
  const size_t comma = path.find_last_of(',');
  if (comma == std::string::npos || comma + 1 == path.size()) return false;
  for (size_t i = comma + 1; i < path.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(path[i]))) return false;
  return window.FileExists(path.substr(0, comma));
}

bool IsBlank(const char* text) {
  for (const char* p = text; *p; ++p)
    if (static_cast<unsigned char>(*p) > ' ') return false;
  return true;
}

}  // namespace

TPlayerCore::TPlayerCore(IPlaybackHost& host, IPlayerSkin& skin, IPlayerWindow& window)
    : host_(host), skin_(skin), window_(window), titleBuffer_(winamp::kTitleBufferSize, 0) {}

// ---------------------------------------------------------------------------------------------
// Playback control

bool TPlayerCore::RegisterPlugins() {
  // One plug-in that cannot be loaded (a file missing beside the player) does not cost the
  // entries of the others: registration goes on, and one box names every plug-in that failed.
  std::string failed;
  for (const char* name = PluginFileList; *name; name += std::strlen(name) + 1) {
    host_.FreeInputPlugin();
    host_.SetInModule(nullptr);
    if (!host_.LoadInputPlugin(name)) {
      failed += failed.empty() ? name : std::string("\n") + name;
      continue;
    }
    In_Module* mod = host_.CallGetInModule();
    host_.SetInModule(mod);
    if (!mod) continue;
    const int32_t index = int32_t(Plugins.size());
    Plugins.push_back({name, mod->description ? mod->description : ""});
    // Pairs of NUL-ended texts (extension, description), ended by an empty text.
    for (const char* p = mod->FileExtensions; p && *p;) {
      const std::string ext = p;
      p += ext.size() + 1;
      const std::string desc = p;
      if (desc.empty()) break;  // the series ended right after an extension
      p += desc.size() + 1;
      FileExts.push_back({"." + Lower(ext), desc, name, index});
    }
  }
  host_.FreeInputPlugin();
  host_.SetInModule(nullptr);
  if (failed.empty()) return true;
  window_.ShowPluginLoadError(failed);
  return false;
}

void TPlayerCore::BindChosen(const std::string& pluginFile) {
  host_.FreeInputPlugin();
  ModulePluginActive = pluginFile == kModulePluginFile;
  host_.BindInputPlugin(pluginFile);
  if (host_.InModule()) host_.AttachOutputModule();
}

bool TPlayerCore::ChooseAndBind(const std::string& file) {
  ModulePluginActive = false;
  const std::string ext = FileExtension(file);
  for (const TFileExt& fe : FileExts) {
    if (fe.Extension != ext) continue;
    BindChosen(fe.PluginFile);
    return host_.InModule() != nullptr;
  }
  for (const TPlugin& p : Plugins) {
    BindChosen(p.FileName);
    In_Module* mod = host_.InModule();
    if (mod && CallOr(host_, 0, [&] { return mod->IsOurFile(file.c_str()); }) != 0) return true;
  }
  // Nobody claimed the file: leave nothing bound.
  ModulePluginActive = false;
  host_.FreeInputPlugin();
  host_.SetInModule(nullptr);
  return false;
}

void TPlayerCore::PlaySelectedEntry() {
  try {
    if (In_Module* mod = host_.InModule()) {
      host_.ClearScope();
      if (Playing && CallOr(host_, 0, [&] { return mod->IsPaused(); }) == 1) {
        Guarded(host_, [&] { mod->UnPause(); });
        skin_.SetStatus(TPlayState::Play);
        return;
      }
      StopPlayback();
      if (In_Module* bound = host_.InModule()) {
        StopPlugin(bound);
        host_.FreeInputPlugin();
        host_.SetInModule(nullptr);
      }
    }
    Playing = false;
    PausedForDrag = false;
    StalledTicks = 0;
    PlayingIndex = Selected;
    if (PlayingIndex < 0 || PlayingIndex > kLastPosition) return;
    const TEntry& entry = Entries[PlayingIndex + 1];
    const std::string file = window_.ProgramFolder() + "data\\" + entry.FileName;
    CurrentTitle = entry.Author + " - " + entry.Title;
    // An entry that cannot start says so in the title rather than leaving the last one's
    // there, or a silent 00:00.
    if (!EntryFileExists(window_, file)) return EntryCannotPlay(kFileMissingWord);
    if (!ChooseAndBind(file)) return EntryCannotPlay(kCannotPlayWord);
    In_Module* mod = host_.InModule();

    host_.ClearScope();
    std::fill(titleBuffer_.begin(), titleBuffer_.end(), 0);
    // A fault inside Play counts as a failed start.
    Playing = CallOr(host_, -1, [&] { return mod->Play(file.c_str()); }) == 0;
    if (!Playing) return EntryCannotPlay(kCannotPlayWord);
    // A plug-in that leaves the length untouched must not inherit the previous entry's.
    int length = 0;
    Guarded(host_, [&] { mod->GetFileInfo(nullptr, titleBuffer_.data(), &length); });
    titleBuffer_.back() = 0;
    LengthMs = entry.Length >= 0 ? entry.Length : length;

    std::string title;
    if (EntryAlwaysShowsCatalogueTitle(PlayingIndex + 1) || IsBlank(titleBuffer_.data()))
      title = entry.Title;
    else
      title = titleBuffer_.data();
    CurrentTitle = entry.Author + " - " + title;
    skin_.SetPosBarMove(mod->is_seekable != 0);
    if (LengthMs <= 0) LengthMs = CallOr(host_, 0, [&] { return mod->GetLength(); });
    if (LengthMs <= 0) {
      skin_.SetPositionBar(0);
      LengthMs = kUnknownLengthMs;
    }
    skin_.SetTitle(CurrentTitle + " - Length: " + MMSS(LengthMs) + " - ");
    skin_.SetStatus(TPlayState::Play);
    SkinVolumeChange(skin_.Volume());
    SkinBalanceChange(skin_.Balance());
  } catch (...) {
  }
}

void TPlayerCore::StopPlugin(In_Module* mod) {
  host_.StopOutputWaits();
  try {
    Guarded(host_, [&] { mod->Stop(); });
  } catch (...) {
  }
}

void TPlayerCore::EntryCannotPlay(const char* word) {
  // A plug-in whose Play failed stays bound until the next play, as it always did; one that
  // plays without a sound is stopped and freed.
  if (In_Module* mod = host_.InModule(); mod && Playing) {
    StopPlugin(mod);
    host_.FreeInputPlugin();
    host_.SetInModule(nullptr);
  }
  Playing = false;
  PlayingIndex = -1;
  StalledTicks = 0;
  skin_.SetTitle(CurrentTitle + word);
  skin_.SetStatus(TPlayState::Stop);
  skin_.SetPosBarMove(false);
  skin_.SetPositionBar(0);
  skin_.SetProgress(MMSS(0));
}

void TPlayerCore::StopPlayback() {
  In_Module* mod = host_.InModule();
  if (!mod || !Playing) return;
  Playing = false;
  PlayingIndex = -1;
  PausedForDrag = false;
  StopPlugin(mod);
  skin_.SetStatus(TPlayState::Stop);
  skin_.SetPosBarMove(false);
  skin_.SetPositionBar(0);
  host_.FreeInputPlugin();
  host_.SetInModule(nullptr);
}

void TPlayerCore::ClosePlayback() {
  try {
    if (In_Module* mod = host_.InModule(); mod && Playing) {
      Playing = false;
      StopPlugin(mod);
    }
  } catch (...) {
  }
  try {
    host_.FreeInputPlugin();
    host_.SetInModule(nullptr);
  } catch (...) {
  }
}

void TPlayerCore::SkinPauseClick() {
  In_Module* mod = host_.InModule();
  if (!mod || !Playing) return;
  try {
    if (CallOr(host_, 0, [&] { return mod->IsPaused(); }) == 0) {
      Guarded(host_, [&] { mod->Pause(); });
      skin_.SetStatus(TPlayState::Pause);
    } else {
      Guarded(host_, [&] { mod->UnPause(); });
      skin_.SetStatus(TPlayState::Play);
    }
  } catch (...) {
  }
}

void TPlayerCore::SelectNextEntry() {
  Selected = Selected >= kLastPosition ? 0 : Selected + 1;
  ScrollIntoView = true;
  DrawVotePlayList();
  StopPlayback();
  PlaySelectedEntry();
}

void TPlayerCore::SelectPreviousEntry() {
  Selected = Selected <= 0 ? kLastPosition : Selected - 1;
  ScrollIntoView = true;
  DrawVotePlayList();
  StopPlayback();
  PlaySelectedEntry();
}

void TPlayerCore::EndOfEntry() {
  const uint8_t checked = skin_.Checked();
  const bool repeat = (checked & kCheckRepeat) != 0;
  if (ModulePluginActive && repeat) return;  // the module plug-in loops the module itself
  if (!repeat) {
    Selected = AdvanceAfterEnd(Selected, (checked & kCheckShuffle) != 0);
    ScrollIntoView = true;
    DrawVotePlayList();
  }
  StopPlayback();
  PlaySelectedEntry();
}

int32_t TPlayerCore::OutputTime() {
  try {
    Out_Module* out = host_.OutModule();
    return out ? CallOr(host_, 0, [&] { return out->GetOutputTime(); }) : 0;
  } catch (...) {
    return 0;
  }
}

void TPlayerCore::UpdatePlayback() {
  In_Module* mod = host_.InModule();
  if (!InPositionChange && mod && Playing) {
    const uint8_t checked = skin_.Checked();
    if (ModulePluginActive) {
      try {
        const char* command = (checked & kCheckRepeat) ? winamp::kLoopOn : winamp::kLoopOff;
        Guarded(host_, [&] { mod->IsOurFile(command); });
      } catch (...) {
      }
    }
    const int32_t t = OutputTime();
    host_.SetScopeTime(t);
    if (!skin_.PosBarDragging()) {
      if (LengthMs == 0) LengthMs = 1;
      // 64 bits: t * 255 leaves 32 bits after 140 minutes.
      const int p = int(int64_t(t) * 255 / LengthMs + 1);
      if (skin_.PositionBar() != p) skin_.SetPositionBar(p);
    }
    const std::string progress = MMSS(t);
    if (skin_.Progress() != progress) skin_.SetProgress(progress);
    if (t >= LengthMs && t > 0 && LengthMs > 0) window_.SendEndOfFile();
    // A plug-in that accepted a file it cannot decode plays nothing: the time never leaves
    // 0 while the panel says play.
    const bool running = skin_.Status() == TPlayState::Play && !skin_.PosBarDragging();
    StalledTicks = t == 0 && running ? StalledTicks + 1 : 0;
    if (Playing && StalledTicks >= kStalledTicks) EntryCannotPlay(kCannotPlayWord);
  }
  const int bits = host_.ReportedBits();
  if (skin_.Bitrate() != bits) skin_.SetBitrate(bits);
  const int32_t channels = host_.ReportedChannels();
  const uint8_t mode = channels == 1 ? kStereoMono : channels == 2 ? kStereoStereo : 0;
  if (mode && skin_.StereoMode() != mode) skin_.SetStereoMode(mode);
  // Nothing playing, the scope shows a flat line: drawn once, not twenty times a second (an
  // idle player would otherwise keep a processor busy copying the same pixels to the screen).
  // A full repaint of the panel draws it again by itself.
  if (Playing || !IdleMeterShown) skin_.RefreshMeter();
  IdleMeterShown = !Playing;
}

void TPlayerCore::SkinPositionChange(int Position, int Range) {
  InPositionChange = true;
  In_Module* mod = host_.InModule();
  if (mod && Playing && skin_.PosBarMove() && mod->is_seekable != 0) {
    try {
      // The release resumes only what the grab paused: an entry the user paused stays paused
      // (the panel still shows pause), its seek waiting for the resume.
      if (Range == -1) {
        PausedForDrag = CallOr(host_, 0, [&] { return mod->IsPaused(); }) == 0;
        if (PausedForDrag) Guarded(host_, [&] { mod->Pause(); });
      } else if (Range == -2) {
        if (PausedForDrag && CallOr(host_, 0, [&] { return mod->IsPaused(); }) != 0)
          Guarded(host_, [&] { mod->UnPause(); });
        PausedForDrag = false;
      } else {
        host_.SetPendingSeek(int32_t(int64_t(LengthMs) * Position / 256));
      }
    } catch (...) {
    }
  }
  InPositionChange = false;
}

bool TPlayerCore::KeyDown(TPlayerKey key) {
  switch (key) {
    case TPlayerKey::Previous: SelectPreviousEntry(); return true;
    case TPlayerKey::Play: PlaySelectedEntry(); return true;
    case TPlayerKey::Pause: SkinPauseClick(); return true;
    case TPlayerKey::Stop: StopPlayback(); return true;
    case TPlayerKey::Next: SelectNextEntry(); return true;
    case TPlayerKey::Left:
    case TPlayerKey::Right: {
      In_Module* mod = host_.InModule();
      if (!mod || !Playing || !skin_.PosBarMove() || mod->is_seekable == 0) return true;
      const int32_t step = key == TPlayerKey::Left ? -kSeekStepMs : kSeekStepMs;
      host_.SetPendingSeek(std::clamp(OutputTime() + step, 0, std::max(LengthMs, 0)));
      return true;
    }
    case TPlayerKey::Up:
    case TPlayerKey::Down: {
      const int dir = key == TPlayerKey::Up ? -1 : 1;
      if (ListHasFocus) {
        Selected = std::clamp(Selected + dir, 0, int32_t(kLastPosition));
        ScrollIntoView = true;
        DrawVotePlayList();
        return true;
      }
      const int volume = std::clamp(skin_.Volume() - dir * kVolumeStep, 0, 100);
      if (volume != skin_.Volume()) skin_.SetVolume(volume);
      SkinVolumeChange(volume);
      return true;
    }
    case TPlayerKey::Enter:
      if (!ListHasFocus) return false;
      StopPlayback();
      PlaySelectedEntry();
      return true;
  }
  return false;
}

void TPlayerCore::SkinVolumeChange(int Volume) {
  if (Out_Module* out = host_.OutModule())
    Guarded(host_, [&] { out->SetVolume(VolumeToOutput(Volume)); });
}

void TPlayerCore::SkinBalanceChange(int Balance) {
  if (Out_Module* out = host_.OutModule())
    Guarded(host_, [&] { out->SetPan(BalanceToPan(Balance)); });
}

// ---------------------------------------------------------------------------------------------
// Vote play list

void TPlayerCore::DrawVotePlayList() {
  if (ScrollIntoView) {
    ScrollIntoView = false;
    while (Selected < TopIndex) --TopIndex;
    while (Selected - TopIndex > kRows - 1) ++TopIndex;
  }
  window_.PaintVotePlayList();
}

namespace {
int32_t TrackIndex(int Y) {
  return std::clamp((Y - 7) * 12 / 60, 0, int(TPlayerCore::kMaxTopIndex));
}
}  // namespace

void TPlayerCore::PlayListMouseDown(int X, int Y) {
  ListHasFocus = true;
  ScrollDrag = TScrollDrag::None;
  const bool column = X >= kListW - 8 && X <= kListW;
  const int T = ThumbTop();
  if (column && Y >= 0 && Y <= 7) {
    ScrollDrag = TScrollDrag::UpArrow;
    if (TopIndex > 0) --TopIndex;
    window_.SetPlayListScrollTimer(true);
  } else if (column && Y >= kListH - 8 && Y <= kListH) {
    ScrollDrag = TScrollDrag::DownArrow;
    if (TopIndex < kMaxTopIndex) ++TopIndex;
    window_.SetPlayListScrollTimer(true);
  } else if (column && Y >= T && Y <= T + 16) {
    ScrollDrag = TScrollDrag::Thumb;
  } else if (column && Y >= 7 && Y <= kListH - 7) {
    ScrollDrag = TScrollDrag::Thumb;
    TopIndex = TrackIndex(Y);
  } else if (X >= 1 && X <= kListW - 8 && Y >= 1 && Y <= kListH - 1) {
    Selected = (Y - 1) / 8 + TopIndex;
    ScrollIntoView = true;
  }
  DrawVotePlayList();
  LastListX = X;
}

void TPlayerCore::PlayListMouseMove(int X, int Y) {
  if (ScrollDrag == TScrollDrag::Thumb) {
    const int32_t top = TrackIndex(Y);
    if (top != TopIndex) {
      TopIndex = top;
      DrawVotePlayList();
    }
  }
  LastListX = X;
}

void TPlayerCore::PlayListMouseUp(int X, int Y) {
  window_.SetPlayListScrollTimer(false);
  ScrollDrag = TScrollDrag::None;
  DrawVotePlayList();
  LastListX = X;
}

void TPlayerCore::PlayListScrollTimerTimer() {
  if (ScrollDrag == TScrollDrag::UpArrow && TopIndex > 0) {
    --TopIndex;
    DrawVotePlayList();
  } else if (ScrollDrag == TScrollDrag::DownArrow && TopIndex < kMaxTopIndex) {
    ++TopIndex;
    DrawVotePlayList();
  }
}

void TPlayerCore::PlayListDblClick() {
  if (LastListX >= kListW - 8) return;  // on the scroll column
  StopPlayback();
  PlaySelectedEntry();
}

void TPlayerCore::WheelDown() {
  if (TopIndex < kMaxTopIndex) {
    ++TopIndex;
    DrawVotePlayList();
  }
}

void TPlayerCore::WheelUp() {
  if (TopIndex > 0) {
    --TopIndex;
    DrawVotePlayList();
  }
}

void TPlayerCore::VoteButtonsMouseDown(int X, int Y) {
  if (Selected < 0 || Selected > kLastPosition) return;
  if (X < 0 || X >= 230) return;  // the strip is 230 pixels wide; a vote is 1..10
  const int32_t v = X / 23 + 1;
  TEntry& e = Entries[Selected + 1];
  e.Vote = e.Vote == v ? 0 : v;
  DrawVotePlayList();
}
