// Fake plug-in records, plug-in host, panel and window for the player's logic. Each fake
// plug-in is a real In_Module whose functions record what the player asked; the host binds
// them by file name the way ioplug binds real ones. One TFakeRig per test (the C callbacks
// reach it through a global).
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/Data.h"
#include "app/PlayerCore.h"

namespace fake {

struct Plugin {
  std::string name;
  In_Module mod{};
  std::string description;
  std::string extensions;   // "EXT\0Desc\0...\0" spelled with embedded NULs
  int isOurFile = 0;        // answer to IsOurFile for files
  int playResult = 0;
  int infoLength = 0;       // what GetFileInfo writes as the length
  bool writesLength = true;
  int getLength = 0;
  std::string infoTitle;
  int paused = 0;
  bool loadFails = false;
  bool nullRecord = false;  // the export hands back no record
  std::string faultIn;      // a call ("Play", "GetLength", ...) that faults: it returns a
                            // value as usual but the host's guard reports the call failed
  std::string throwIn;      // a call that throws a C++ exception
};

// The panel: the switches and lamps the player reads and sets, kept as plain fields.
struct Panel : IPlayerSkin {
  uint8_t Checked() override { return checked; }
  int Volume() override { return volume; }
  void SetVolume(int v) override { volume = v; }
  int Balance() override { return balance; }
  void SetTitle(const std::string& t) override { title = t; }
  TPlayState Status() override { return status; }
  void SetStatus(TPlayState s) override { status = s; }
  int Bitrate() override { return bitrate; }
  void SetBitrate(int v) override { bitrate = v; ++bitrateSets; }
  uint8_t StereoMode() override { return stereo; }
  void SetStereoMode(uint8_t v) override { stereo = v; }
  int PositionBar() override { return positionBar; }
  void SetPositionBar(int v) override { positionBar = v; }
  std::string Progress() override { return progress; }
  void SetProgress(const std::string& v) override { progress = v; }
  bool PosBarMove() override { return posBarMove; }
  void SetPosBarMove(bool v) override { posBarMove = v; }
  bool PosBarDragging() override { return posBarDragging; }
  void RefreshMeter() override { ++meterRefreshes; }

  uint8_t checked = kCheckRepeat | kCheckPlaylist;
  int volume = 100, balance = 50;
  std::string title, progress = "00:00";
  TPlayState status = TPlayState::None;
  int bitrate = 999, bitrateSets = 0;
  uint8_t stereo = kStereoStereo;
  int positionBar = 0;
  bool posBarMove = false, posBarDragging = false;
  int meterRefreshes = 0;
};

struct Rig;
extern Rig* g_rig;

struct Rig : IPlaybackHost, Panel, IPlayerWindow {
  Rig();
  ~Rig() override;

  Plugin& Add(const std::string& name, const std::string& extensions, int isOurFile = 0);
  std::vector<std::string> Calls(const std::string& prefix = "") const;
  void ClearCalls() { calls.clear(); }

  // Host
  In_Module* InModule() override { return inModule; }
  void SetInModule(In_Module* m) override { inModule = m; }
  Out_Module* OutModule() override { return outModule; }
  bool LoadInputPlugin(const std::string& name) override;
  In_Module* CallGetInModule() override;
  void FreeInputPlugin() override;
  void BindInputPlugin(const std::string& name) override;
  void AttachOutputModule() override;
  void ClearScope() override { calls.push_back("ClearScope"); }
  void SetPendingSeek(int32_t ms) override { pendingSeek = ms; }
  int32_t ReportedBits() override { return reportedBits; }
  int32_t ReportedChannels() override { return reportedChannels; }
  void SetScopeTime(int32_t ms) override { scopeTime = ms; }
  // The guard: runs the call and reports a fault the fake plug-in raised inside it.
  bool CallPlugin(void (*call)(void*), void* context) override;

  // Window
  std::string ProgramFolder() override { return "C:\\pack\\"; }
  void ShowPluginLoadError(const std::string& failed) override {
    calls.push_back("LoadError:" + failed);
  }
  bool FileExists(const std::string& path) override { return missingFiles.count(path) == 0; }
  // Where in `calls` each release of the output module's waits came.
  void StopOutputWaits() override { waitReleases.push_back(int(calls.size())); }
  void SendEndOfFile() override;
  void PaintVotePlayList() override { ++paints; }
  void SetPlayListScrollTimer(bool enabled) override { scrollTimer = enabled; }

  Plugin* Bound() const;

  std::map<std::string, std::unique_ptr<Plugin>> plugins;
  std::vector<std::string> order;  // plug-ins in the order added
  Plugin* loaded = nullptr;
  In_Module* inModule = nullptr;
  Out_Module out{};
  Out_Module* outModule = nullptr;
  std::vector<std::string> calls;
  std::set<std::string> missingFiles;  // full paths FileExists denies
  std::vector<int> waitReleases;
  int32_t pendingSeek = -1, reportedBits = 0, reportedChannels = 2, scopeTime = -1;
  int outputTime = 0, lastVolume = -1, lastPan = -999;
  int paints = 0, endOfFileSent = 0;
  bool scrollTimer = false;
  bool inGuard = false, faulted = false;
  int unguardedCalls = 0;  // plug-in and output calls made outside CallPlugin
  TPlayerCore core;
};

}  // namespace fake
