// The player's logic without a window: playback control (which plug-in plays which file,
// transport, end of entry, the 50 ms display tick) and the vote play list (selection,
// scrolling, press zones, votes). TFormMain owns one and hands it the plug-in host, the skinned
// panel and its own drawing through the three small interfaces below, so the whole of it runs
// and is tested natively over fake plug-in records. Everything here runs on the user-interface
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/winamp.h"

// One file extension claimed by a registered plug-in.
struct TFileExt {
  std::string Extension;    // "." + the plug-in's extension text in lower case
  std::string Description;
  std::string PluginFile;
  int32_t PluginIndex = 0;  // index in Plugins
};
using TFileExts = std::vector<TFileExt>;

struct TPlugin {
  std::string FileName;
  std::string Description;
};
using TPlugins = std::vector<TPlugin>;

// The plug-in file names tried at start-up, each ended by a NUL, the list by an empty name.
extern const char PluginFileList[];
constexpr const char* kModulePluginFile = "in_mod.dll";
constexpr const char* kPluginLoadFailed = "Failed to load input plugin !";
constexpr int32_t kUnknownLengthMs = 600000;  // ten minutes, for entries nobody gives a length
// What the title says about an entry that cannot be played, after "Author - Title".
constexpr const char* kFileMissingWord = " - FILE NOT FOUND - ";
constexpr const char* kCannotPlayWord = " - CANNOT BE PLAYED - ";
// Display ticks (50 ms) an entry may play without its time leaving 00:00 before it counts as
// one that cannot be played (a missing or broken file its plug-in accepted all the same).
constexpr int kStalledTicks = 160;
// Keyboard steps: the arrows seek by 5 s and change the volume by 5 of 100.
constexpr int32_t kSeekStepMs = 5000;
constexpr int kVolumeStep = 5;

// Keys of the main window, Winamp's: z x c v b previous, play, pause, stop, next; the arrows
// seek and change the volume, or move in the play list when it has the focus; Enter plays
// the selected row from the list.
enum class TPlayerKey { Previous, Play, Pause, Stop, Next, Left, Right, Up, Down, Enter };

// The panel's buttons and lamps as the player sees them (same bit values as the skin's sets).
constexpr uint8_t kCheckRepeat = 1, kCheckPlaylist = 2, kCheckShuffle = 4;
constexpr uint8_t kStereoMono = 1, kStereoStereo = 2;
enum class TPlayState { None = 0, Stop = 1, Play = 2, Pause = 3 };
// The play list's scroll gesture: which part of the scroll column the mouse holds.
enum class TScrollDrag : int32_t { None = 0, UpArrow = 1, DownArrow = 2, Thumb = 3 };

// "mm:ss" of a time in ms; minutes wrap at 100, negative times show their magnitude.
std::string MMSS(int32_t t);
// Output volume 0..255 for the panel's 0..100, pan -128..128 for its balance 0..100.
int VolumeToOutput(int volume);
int BalanceToPan(int balance);
// The next play-list position after `selected` at the end of an entry with repeat off.
int32_t AdvanceAfterEnd(int32_t selected, bool shuffle);

// The plug-in host's operations and shared values (ioplug).
class IPlaybackHost {
 public:
  virtual ~IPlaybackHost() = default;
  virtual In_Module* InModule() = 0;
  virtual void SetInModule(In_Module* m) = 0;
  virtual Out_Module* OutModule() = 0;
  // Loads a library and resolves winampGetInModule2; false on failure.
  virtual bool LoadInputPlugin(const std::string& name) = 0;
  // Calls the export resolved by the last successful LoadInputPlugin.
  virtual In_Module* CallGetInModule() = 0;
  virtual void FreeInputPlugin() = 0;
  // Loads, binds and initialises a plug-in and sets InModule (null on failure, after a message).
  virtual void BindInputPlugin(const std::string& name) = 0;
  virtual void AttachOutputModule() = 0;
  virtual void ClearScope() = 0;
  virtual void SetPendingSeek(int32_t ms) = 0;
  virtual int32_t ReportedBits() = 0;
  virtual int32_t ReportedChannels() = 0;
  virtual void SetScopeTime(int32_t ms) = 0;
  // Right before the player calls a plug-in's Stop: the output module stops waiting for the
  // device inside Write, so the decode thread that Stop waits for can always end.
  virtual void StopOutputWaits() {}
  // Runs call(context), a call into plug-in code; false when a processor fault inside it
  // ended it (the player then goes on with the call's failure value). The Win32 host guards
  // the call; without one it simply runs.
  virtual bool CallPlugin(void (*call)(void*), void* context) {
    call(context);
    return true;
  }
};

// The skinned upper panel as far as the player drives it.
class IPlayerSkin {
 public:
  virtual ~IPlayerSkin() = default;
  virtual uint8_t Checked() = 0;
  virtual int Volume() = 0;
  virtual void SetVolume(int v) = 0;  // moves the slider; raises no event
  virtual int Balance() = 0;
  virtual void SetTitle(const std::string& t) = 0;
  virtual TPlayState Status() = 0;
  virtual void SetStatus(TPlayState s) = 0;
  virtual int Bitrate() = 0;
  virtual void SetBitrate(int v) = 0;
  virtual uint8_t StereoMode() = 0;
  virtual void SetStereoMode(uint8_t v) = 0;
  virtual int PositionBar() = 0;
  virtual void SetPositionBar(int v) = 0;
  virtual std::string Progress() = 0;
  virtual void SetProgress(const std::string& v) = 0;
  virtual bool PosBarMove() = 0;
  virtual void SetPosBarMove(bool v) = 0;
  virtual bool PosBarDragging() = 0;
  // UpdateMeter and FlushRect(MeterRect): redraws the oscilloscope through the meter event.
  virtual void RefreshMeter() = 0;
};

// What the window does for the logic.
class IPlayerWindow {
 public:
  virtual ~IPlayerWindow() = default;
  // The program's folder with its trailing backslash.
  virtual std::string ProgramFolder() = 0;
  // Message box without owner, application title, error icon; `failed` names the plug-ins
  // that could not be loaded, one a line.
  virtual void ShowPluginLoadError(const std::string& failed) = 0;
  virtual bool FileExists(const std::string& path) = 0;
  // Sends the end-of-file message to the window (handled at once: EndOfEntry).
  virtual void SendEndOfFile() = 0;
  // Paints the play list and the vote strip from the core's current state.
  virtual void PaintVotePlayList() = 0;
  virtual void SetPlayListScrollTimer(bool enabled) = 0;
};

class TPlayerCore {
 public:
  // Play list geometry: the list image is W x H; 11 rows of 8 pixels; positions 0..22.
  static constexpr int kListW = 254, kListH = 90, kRows = 11, kLastPosition = 22,
                       kMaxTopIndex = 12;

  TPlayerCore(IPlaybackHost& host, IPlayerSkin& skin, IPlayerWindow& window);

  // ---- Playback control ----
  // Registers every plug-in of the list that loads; false when one or more failed (one box
  // names them all, the others are registered all the same).
  bool RegisterPlugins();
  void PlaySelectedEntry();
  void StopPlayback();
  void SkinPauseClick();
  void SelectNextEntry();
  void SelectPreviousEntry();
  void EndOfEntry();
  void UpdatePlayback();
  void SkinPositionChange(int Position, int Range);
  void SkinVolumeChange(int Volume);
  void SkinBalanceChange(int Balance);
  // Stops the plug-in (errors swallowed) and frees it: the window's close.
  void ClosePlayback();
  // A key pressed in the main window; false when it is not one of the player's.
  bool KeyDown(TPlayerKey key);

  // ---- Vote play list ----
  void DrawVotePlayList();
  void PlayListMouseDown(int X, int Y);
  void PlayListMouseMove(int X, int Y);
  void PlayListMouseUp(int X, int Y);
  void PlayListDblClick();
  void PlayListScrollTimerTimer();
  void WheelDown();
  void WheelUp();
  void VoteButtonsMouseDown(int X, int Y);
  // Top of the scroll thumb in list pixels.
  int ThumbTop() const { return TopIndex * 60 / 12 + 7; }

  // ---- State (fields of the main window) ----
  bool Playing = false;
  TFileExts FileExts;
  TPlugins Plugins;
  std::string CurrentTitle;
  int32_t LengthMs = 0;
  bool InPositionChange = false;
  int32_t PlayingIndex = -1;
  bool ModulePluginActive = false;
  int32_t Selected = 0;
  int32_t TopIndex = 0;
  bool ScrollIntoView = true;
  TScrollDrag ScrollDrag = TScrollDrag::None;
  int32_t LastListX = 0;
  bool ListHasFocus = false;  // the last press went to the play list image
  bool PausedForDrag = false;  // the position thumb's grab paused the plug-in
  int StalledTicks = 0;        // ticks in a row that played without the time moving from 0
  bool IdleMeterShown = false;  // the tick drew the idle scope and nothing has played since

 private:
  // The entry cannot be played: stop, say so in the title, leave the status at stop.
  void EntryCannotPlay(const char* word);
  void StopPlugin(In_Module* mod);
  bool ChooseAndBind(const std::string& file);
  void BindChosen(const std::string& pluginFile);
  int32_t OutputTime();

  IPlaybackHost& host_;
  IPlayerSkin& skin_;
  IPlayerWindow& window_;
  std::vector<char> titleBuffer_;
};
