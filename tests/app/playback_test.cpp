// Playback control over fake plug-in records: registration, choosing and binding, the
// transport, the end of an entry, the display tick.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Data.h"
#include "player_fakes.h"

namespace {

using std::string;
using ::testing::ElementsAre;

// The five plug-ins of the pack, each claiming its own extensions.
class Playback : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.Add("in_mod.dll", string("XM\0Extended Module\0IT\0Impulse Tracker\0", 38));
    rig.Add("in_z0rba.dll", string("Z0RBA\0Z0RBA song\0", 18));
    rig.Add("in_exe.dll", string("EXE\0Executable tune\0", 20));
    rig.Add("in_ayx.dll", string("AYX\0AY register dump\0", 21));
    rig.Add("in_festalon.dll", string("NSF\0NES sound file\0", 19));
    ASSERT_TRUE(core().RegisterPlugins());
    rig.ClearCalls();
  }
  TPlayerCore& core() { return rig.core; }
  fake::Plugin& plug(const string& n) { return *rig.plugins[n]; }
  // Plays play-list position p from idle.
  void PlayPosition(int p) {
    core().Selected = p;
    core().PlaySelectedEntry();
  }
  fake::Rig rig;
};

TEST(TimeText, MinutesWrapAtHundred) {
  const struct { int32_t ms; const char* text; } cases[] = {
      {0, "00:00"},          {999, "00:00"},          {59999, "00:59"},
      {61000, "01:01"},      {5999999, "99:59"},      {6000000, "00:00"},
      {125 * 60000, "25:00"}, {-61000, "01:01"},
  };
  for (const auto& c : cases) EXPECT_EQ(MMSS(c.ms), c.text) << c.ms;
}

TEST(ShuffleOrder, FromPositionZeroVisitsAllButTwentyTwoThenWraps) {
  std::vector<int32_t> seen{0};
  for (int i = 0; i < 22; ++i) seen.push_back(AdvanceAfterEnd(seen.back(), true));
  const std::vector<int32_t> expected{0,  2,  1,  3,  5,  4,  6,  8,  7,  9,  11, 10,
                                      12, 14, 13, 15, 17, 16, 18, 20, 19, 21, 0};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(AdvanceAfterEnd(22, true), 1);    // 22 mod 3 = 1: 24 wraps to 1
  EXPECT_EQ(AdvanceAfterEnd(22, false), 0);
  EXPECT_EQ(AdvanceAfterEnd(23, false), 1);   // past the last entry, still wraps into range
}

TEST_F(Playback, RegistrationReadsExtensionPairsAndSkipsIncompleteOnes) {
  fake::Rig r;
  r.Add("in_mod.dll", string("XM\0Ext\0\0Empty ext\0S3M;MOD\0Several\0", 33));
  r.Add("in_z0rba.dll", string("Z0RBA\0", 6));  // ends right after an extension
  r.Add("in_exe.dll", "").mod.description = nullptr;
  r.Add("in_ayx.dll", string("AYX\0AY\0", 7)).nullRecord = true;  // skipped, not an error
  r.Add("in_festalon.dll", string("nsf\0NES\0", 8));
  ASSERT_TRUE(r.core.RegisterPlugins());
  std::vector<string> exts;
  for (const auto& fe : r.core.FileExts)
    exts.push_back(fe.Extension + "|" + fe.PluginFile + "|" + std::to_string(fe.PluginIndex));
  // "\0Empty ext" is an empty extension text: it ends the series there.
  EXPECT_THAT(exts, ElementsAre(".xm|in_mod.dll|0", ".nsf|in_festalon.dll|3"));
  ASSERT_EQ(r.core.Plugins.size(), 4u);
  EXPECT_EQ(r.core.Plugins[3].FileName, "in_festalon.dll");
  EXPECT_EQ(r.core.Plugins[2].Description, "");
  EXPECT_EQ(r.core.Plugins[0].Description, "in_mod.dll description");
  EXPECT_EQ(r.InModule(), nullptr);
  for (const auto& c : r.calls) EXPECT_EQ(c.find("Init"), string::npos) << c;
}

// One plug-in that cannot be loaded costs only its own entries: the others are registered
// after it, and one box names every plug-in that failed.
TEST_F(Playback, RegistrationGoesOnPastPluginsThatFailAndNamesThem) {
  fake::Rig r;
  r.Add("in_mod.dll", string("XM\0Ext\0", 7));
  r.Add("in_z0rba.dll", string("Z0RBA\0Z\0", 8));
  r.Add("in_exe.dll", string("EXE\0E\0", 6));
  r.Add("in_ayx.dll", string("AYX\0AY\0", 7));  // in_festalon.dll missing
  r.plugins["in_z0rba.dll"]->loadFails = true;
  EXPECT_FALSE(r.core.RegisterPlugins());
  std::vector<string> names;
  for (const TPlugin& p : r.core.Plugins) names.push_back(p.FileName);
  EXPECT_THAT(names, ElementsAre("in_mod.dll", "in_exe.dll", "in_ayx.dll"));
  EXPECT_EQ(r.core.FileExts.back().Extension, ".ayx");
  EXPECT_EQ(r.core.FileExts.back().PluginIndex, 2);
  EXPECT_THAT(r.Calls("Load:"), ElementsAre("Load:in_mod.dll", "Load:in_z0rba.dll", "Load:in_exe.dll",
                                            "Load:in_ayx.dll", "Load:in_festalon.dll"));
  EXPECT_THAT(r.Calls("LoadError"), ElementsAre("LoadError:in_z0rba.dll\nin_festalon.dll"));
  // The entries of the plug-ins that loaded still play.
  r.core.Selected = 17;
  r.core.PlaySelectedEntry();
  EXPECT_TRUE(r.core.Playing);
  EXPECT_EQ(r.InModule(), &r.plugins["in_ayx.dll"]->mod);
}

TEST_F(Playback, PlayChoosesByExtensionAndShowsTitleAndLength) {
  plug("in_mod.dll").infoTitle = "  Harbour Lights ";
  plug("in_mod.dll").infoLength = 83000;
  PlayPosition(0);
  EXPECT_TRUE(core().Playing);
  EXPECT_TRUE(core().ModulePluginActive);
  const string file = "C:\\pack\\data\\32k\\glass_harbour\\glass_harbour.xm";
  EXPECT_THAT(rig.Calls("in_mod.dll:"),
              ElementsAre("in_mod.dll:Play:" + file, "in_mod.dll:GetFileInfo:nil"));
  EXPECT_EQ(core().LengthMs, 83000);
  EXPECT_EQ(rig.title, "Mirelle Voss -   Harbour Lights  - Length: 01:23 - ");
  EXPECT_EQ(rig.status, TPlayState::Play);
  EXPECT_TRUE(rig.posBarMove);
  EXPECT_EQ(rig.lastVolume, 255);
  EXPECT_EQ(rig.lastPan, 0);
}

TEST_F(Playback, TitleSourceRules) {
  plug("in_exe.dll").infoTitle = "firebird.exe";
  PlayPosition(4);  // entry 5 always shows the catalogue's title
  EXPECT_EQ(core().CurrentTitle, "Ilka Sarrow - Firebird");
  plug("in_festalon.dll").infoTitle = " \t ";
  PlayPosition(20);  // a blank plug-in title falls back to the catalogue's
  EXPECT_EQ(core().CurrentTitle, "Lumi Ferren - Cartridge Dawn");
}

TEST_F(Playback, UnclaimedExtensionIsProbedInOrder) {
  Entries[13].FileName = "100k\\clockwork\\lullaby.unknown";
  plug("in_exe.dll").isOurFile = 1;
  PlayPosition(12);
  EXPECT_THAT(rig.Calls("Bind"),
              ElementsAre("Bind:in_mod.dll", "Bind:in_z0rba.dll", "Bind:in_exe.dll"));
  EXPECT_EQ(rig.Calls("in_exe.dll:Play").size(), 1u);
  EXPECT_FALSE(core().ModulePluginActive);
  EXPECT_TRUE(core().Playing);
}

TEST_F(Playback, NobodyClaimingTheFileLeavesNothingBound) {
  Entries[13].FileName = "100k\\clockwork\\lullaby.unknown";
  PlayPosition(12);
  EXPECT_EQ(rig.Calls("Bind").size(), 5u);
  EXPECT_EQ(rig.InModule(), nullptr);
  EXPECT_FALSE(core().Playing);
  EXPECT_TRUE(rig.Calls("in_festalon.dll:Play").empty());
}

TEST_F(Playback, LengthSources) {
  struct Case {
    int32_t catalogue; int info; int getLength; int32_t expected; bool asksGetLength;
  } cases[] = {
      {215000, 5000, 7000, 215000, false},  // fixed length wins
      {-1, 5000, 7000, 5000, false},        // the plug-in's own length
      {0, 5000, 7000, 7000, true},          // 0 skips GetFileInfo's length, asks GetLength
      {-1, 0, 0, 600000, true},             // nobody knows: ten minutes
  };
  for (const auto& c : cases) {
    Entries[21].Length = c.catalogue;
    plug("in_festalon.dll").infoLength = c.info;
    plug("in_festalon.dll").getLength = c.getLength;
    rig.positionBar = 77;
    rig.ClearCalls();
    PlayPosition(20);
    EXPECT_EQ(core().LengthMs, c.expected) << c.catalogue;
    EXPECT_EQ(rig.Calls("in_festalon.dll:GetLength").size(), c.asksGetLength ? 1u : 0u);
    core().StopPlayback();
  }
  EXPECT_EQ(rig.title.substr(rig.title.size() - 19), " - Length: 10:00 - ");
}

TEST_F(Playback, LengthLeftUntouchedByThePluginIsNotInherited) {
  plug("in_ayx.dll").infoLength = 90000;
  PlayPosition(17);
  plug("in_ayx.dll").writesLength = false;
  plug("in_ayx.dll").getLength = 0;
  PlayPosition(18);
  EXPECT_EQ(core().LengthMs, 600000);
}

TEST_F(Playback, PlayWhilePausedResumesWhateverRowIsSelected) {
  PlayPosition(17);
  core().SkinPauseClick();
  EXPECT_EQ(rig.status, TPlayState::Pause);
  rig.ClearCalls();
  core().Selected = 3;
  core().PlaySelectedEntry();
  EXPECT_THAT(rig.calls, ElementsAre("ClearScope", "in_ayx.dll:UnPause"));
  EXPECT_EQ(rig.status, TPlayState::Play);
  EXPECT_EQ(core().PlayingIndex, 17);
}

TEST_F(Playback, PlayPastTheLastEntryDoesNothing) {
  PlayPosition(23);
  EXPECT_TRUE(rig.Calls("Bind").empty());
  EXPECT_FALSE(core().Playing);
  EXPECT_EQ(rig.status, TPlayState::None);
}

TEST_F(Playback, FailedPlayStaysBoundUntilTheNextPlay) {
  plug("in_ayx.dll").playResult = -1;
  rig.title = "before";
  PlayPosition(17);
  EXPECT_FALSE(core().Playing);
  EXPECT_EQ(rig.InModule(), &plug("in_ayx.dll").mod);
  EXPECT_EQ(rig.title, Entries[18].Author + " - " + Entries[18].Title + kCannotPlayWord)
      << "the title says why nothing plays";
  EXPECT_EQ(rig.status, TPlayState::Stop);
  rig.ClearCalls();
  PlayPosition(20);
  EXPECT_THAT(rig.Calls("in_ayx.dll"), ElementsAre("in_ayx.dll:Stop"));
  EXPECT_TRUE(core().Playing);
}

TEST_F(Playback, StopUnbindsAndKeepsTitleAndTime) {
  PlayPosition(20);
  rig.progress = "00:42";
  core().StopPlayback();
  EXPECT_EQ(rig.status, TPlayState::Stop);
  EXPECT_EQ(rig.InModule(), nullptr);
  EXPECT_EQ(core().PlayingIndex, -1);
  EXPECT_FALSE(rig.posBarMove);
  EXPECT_EQ(rig.progress, "00:42");
  EXPECT_NE(rig.title.find("Cartridge Dawn"), string::npos);
}

TEST_F(Playback, EndOfEntryWithRepeatRestartsTheSameEntry) {
  PlayPosition(17);
  rig.ClearCalls();
  core().EndOfEntry();
  EXPECT_EQ(core().Selected, 17);
  EXPECT_EQ(rig.Calls("in_ayx.dll:Stop").size(), 1u);
  EXPECT_EQ(rig.Calls("in_ayx.dll:Play").size(), 1u);
  EXPECT_TRUE(core().Playing);
}

TEST_F(Playback, ModulePluginLoopsItselfWhileRepeatIsOn) {
  PlayPosition(1);
  rig.ClearCalls();
  core().EndOfEntry();
  EXPECT_TRUE(rig.calls.empty());
  rig.checked = 0;  // repeat off: the module entry ends like any other
  core().EndOfEntry();
  EXPECT_EQ(core().Selected, 2);
  EXPECT_EQ(rig.Calls("in_mod.dll:Play").size(), 1u);
}

TEST_F(Playback, EndOfEntryAdvancesWithRepeatOff) {
  rig.checked = 0;
  PlayPosition(22);
  core().EndOfEntry();
  EXPECT_EQ(core().Selected, 0);
  EXPECT_EQ(core().PlayingIndex, 0);
  rig.checked = kCheckShuffle;
  core().EndOfEntry();
  EXPECT_EQ(core().Selected, 2);
}

TEST_F(Playback, TickShowsTimeAndEndsAFixedLengthEntry) {
  rig.checked = 0;
  PlayPosition(4);  // Firebird, 215000 ms fixed
  rig.outputTime = 107500;
  core().UpdatePlayback();
  EXPECT_EQ(rig.progress, "01:47");
  EXPECT_EQ(rig.positionBar, 107500 * 255 / 215000 + 1);
  EXPECT_EQ(rig.scopeTime, 107500);
  EXPECT_EQ(rig.endOfFileSent, 0);
  rig.outputTime = 215000;
  core().UpdatePlayback();
  EXPECT_EQ(rig.endOfFileSent, 1);
  EXPECT_EQ(core().PlayingIndex, 5);  // went on to the next entry
}

TEST_F(Playback, TickEndsAnEntryAtItsReportedLengthWithoutTheNotice) {
  plug("in_ayx.dll").infoLength = 30000;
  PlayPosition(17);
  rig.outputTime = 30000;
  core().UpdatePlayback();
  EXPECT_EQ(rig.endOfFileSent, 1);
}

TEST_F(Playback, TickBeyondTwoHoursKeepsThePositionBarInRange) {
  Entries[5].Length = 3 * 3600000;
  PlayPosition(4);
  rig.outputTime = 3 * 3600000 - 1000;
  core().UpdatePlayback();
  EXPECT_EQ(rig.positionBar, 255);
}

TEST_F(Playback, TickSendsLoopCommandsToTheModulePluginOnly) {
  PlayPosition(0);
  rig.ClearCalls();
  core().UpdatePlayback();
  rig.checked = 0;
  core().UpdatePlayback();
  EXPECT_THAT(rig.Calls("in_mod.dll:IsOurFile"),
              ElementsAre("in_mod.dll:IsOurFile:loopon", "in_mod.dll:IsOurFile:loopoff"));
  PlayPosition(17);
  rig.ClearCalls();
  core().UpdatePlayback();
  EXPECT_TRUE(rig.Calls("in_ayx.dll:IsOurFile").empty());
}

TEST_F(Playback, TickCopiesBitsAndChannelsWhenTheyDiffer) {
  core().UpdatePlayback();  // nothing played yet: 999 gives way to 0
  EXPECT_EQ(rig.bitrate, 0);
  rig.reportedBits = 16;
  rig.reportedChannels = 1;
  core().UpdatePlayback();
  core().UpdatePlayback();
  EXPECT_EQ(rig.bitrate, 16);
  EXPECT_EQ(rig.bitrateSets, 2);
  EXPECT_EQ(rig.stereo, kStereoMono);
  rig.reportedChannels = 6;  // neither mono nor stereo: lamps stay
  core().UpdatePlayback();
  EXPECT_EQ(rig.stereo, kStereoMono);
  EXPECT_EQ(rig.meterRefreshes, 1) << "idle: the flat line is drawn once";
}

// The scope is redrawn at every tick while an entry plays, and once more when it stops.
TEST_F(Playback, TickRedrawsTheScopeWhilePlayingOnly) {
  core().UpdatePlayback();
  core().UpdatePlayback();
  EXPECT_EQ(rig.meterRefreshes, 1);
  PlayPosition(20);
  for (int i = 0; i < 3; ++i) core().UpdatePlayback();
  EXPECT_EQ(rig.meterRefreshes, 4);
  core().SkinPauseClick();
  core().UpdatePlayback();
  EXPECT_EQ(rig.meterRefreshes, 5) << "paused: still playing for the scope";
  core().StopPlayback();
  core().UpdatePlayback();
  core().UpdatePlayback();
  EXPECT_EQ(rig.meterRefreshes, 6) << "stopped: the flat line once";
}

TEST_F(Playback, PositionDragPausesSeeksAndResumes) {
  plug("in_festalon.dll").infoLength = 0;
  PlayPosition(20);  // 120000 ms
  rig.ClearCalls();
  core().SkinPositionChange(0, -1);
  core().SkinPositionChange(128, 255);
  EXPECT_EQ(rig.pendingSeek, 60000);
  core().SkinPositionChange(128, -2);
  EXPECT_THAT(rig.calls, ElementsAre("in_festalon.dll:Pause", "in_festalon.dll:UnPause"));
  EXPECT_EQ(rig.status, TPlayState::Play);
  EXPECT_FALSE(core().InPositionChange);
  plug("in_festalon.dll").mod.is_seekable = 0;
  core().SkinPositionChange(64, 255);
  EXPECT_EQ(rig.pendingSeek, 60000);
}

// The thumb's release resumes only a pause its grab made: an entry the user paused stays
// paused, and the seek waits for the resume.
TEST_F(Playback, PositionDragKeepsAPauseTheUserMade) {
  PlayPosition(20);
  core().SkinPauseClick();
  rig.ClearCalls();
  core().SkinPositionChange(0, -1);
  core().SkinPositionChange(128, 255);
  core().SkinPositionChange(128, -2);
  EXPECT_THAT(rig.Calls("in_festalon.dll:"), ::testing::Not(::testing::Contains("in_festalon.dll:UnPause")));
  EXPECT_THAT(rig.Calls("in_festalon.dll:"), ::testing::Not(::testing::Contains("in_festalon.dll:Pause")));
  EXPECT_EQ(plug("in_festalon.dll").paused, 1);
  EXPECT_EQ(rig.status, TPlayState::Pause);
  EXPECT_EQ(rig.pendingSeek, 60000);
}

// Every stop of a plug-in first releases the output module's waits, so the decode thread the
// plug-in's Stop waits for can always end.
TEST_F(Playback, OutputWaitsAreReleasedBeforeEveryStop) {
  PlayPosition(17);
  core().SelectNextEntry();
  core().StopPlayback();
  PlayPosition(20);
  core().ClosePlayback();
  std::vector<int> stops;
  for (size_t i = 0; i < rig.calls.size(); ++i)
    if (rig.calls[i].find(":Stop") != string::npos) stops.push_back(int(i));
  EXPECT_EQ(stops.size(), 3u);
  EXPECT_EQ(rig.waitReleases, stops) << "a release right before each Stop";
}

// A missing file and a file its plug-in accepts but plays no time of: the title says so,
// the panel stops, nothing stays bound.
TEST_F(Playback, EntriesThatCannotPlaySaySoInTheTitle) {
  const string file = "C:\\pack\\data\\" + Entries[18].FileName;
  rig.missingFiles.insert(file);
  PlayPosition(17);
  EXPECT_FALSE(core().Playing);
  EXPECT_EQ(rig.InModule(), nullptr);
  EXPECT_TRUE(rig.Calls("in_ayx.dll:Play").empty());
  EXPECT_EQ(rig.title, Entries[18].Author + " - " + Entries[18].Title + kFileMissingWord);
  EXPECT_EQ(rig.status, TPlayState::Stop);

  // A song chosen by a ",N" suffix is looked for as its file (the fake plug-ins claim no such
  // name, so it then cannot be played; the file is not missing).
  const string song = Entries[21].FileName;
  Entries[21].FileName = song + ",2";
  rig.missingFiles.insert("C:\\pack\\data\\" + song + ",2");
  PlayPosition(20);
  EXPECT_NE(rig.title.find(kCannotPlayWord), string::npos) << rig.title;
  rig.missingFiles.insert("C:\\pack\\data\\" + song);
  PlayPosition(20);
  EXPECT_NE(rig.title.find(kFileMissingWord), string::npos) << rig.title;
  rig.missingFiles.clear();
  Entries[21].FileName = song;

  PlayPosition(20);  // accepted, but its time never leaves 0
  rig.outputTime = 0;
  for (int i = 1; i < kStalledTicks; ++i) core().UpdatePlayback();
  EXPECT_TRUE(core().Playing) << "not before " << kStalledTicks << " ticks";
  core().SkinPauseClick();  // a pause is not a stall
  for (int i = 0; i < 2 * kStalledTicks; ++i) core().UpdatePlayback();
  EXPECT_TRUE(core().Playing);
  core().SkinPauseClick();
  for (int i = 1; i < kStalledTicks; ++i) core().UpdatePlayback();
  EXPECT_TRUE(core().Playing);
  core().UpdatePlayback();
  EXPECT_FALSE(core().Playing);
  EXPECT_EQ(rig.InModule(), nullptr);
  EXPECT_EQ(rig.Calls("in_festalon.dll:Stop").size(), 1u);
  EXPECT_EQ(rig.title, Entries[21].Author + " - " + Entries[21].Title + kCannotPlayWord);
  EXPECT_EQ(rig.status, TPlayState::Stop);
  EXPECT_EQ(rig.progress, "00:00");

  PlayPosition(20);  // a time that moves is no stall
  for (int i = 0; i < 2 * kStalledTicks; ++i) {
    rig.outputTime = i % 2 ? 50 : 0;
    core().UpdatePlayback();
  }
  EXPECT_TRUE(core().Playing);
}

// The keys of the main window, each with the effect a user sees.
TEST_F(Playback, KeysDriveTheTransportVolumeSeekAndList) {
  PlayPosition(20);  // 120000 ms, seekable
  rig.ClearCalls();
  EXPECT_TRUE(core().KeyDown(TPlayerKey::Pause));
  EXPECT_EQ(rig.status, TPlayState::Pause);
  EXPECT_TRUE(core().KeyDown(TPlayerKey::Play));
  EXPECT_EQ(rig.status, TPlayState::Play);
  EXPECT_EQ(plug("in_festalon.dll").paused, 0) << "play resumes";
  rig.outputTime = 42000;
  core().KeyDown(TPlayerKey::Right);
  EXPECT_EQ(rig.pendingSeek, 47000);
  core().KeyDown(TPlayerKey::Left);
  EXPECT_EQ(rig.pendingSeek, 37000);
  rig.outputTime = 3000;
  core().KeyDown(TPlayerKey::Left);
  EXPECT_EQ(rig.pendingSeek, 0) << "not before the start";
  rig.outputTime = 118000;
  core().KeyDown(TPlayerKey::Right);
  EXPECT_EQ(rig.pendingSeek, 120000) << "not past the end";
  core().KeyDown(TPlayerKey::Down);
  EXPECT_EQ(rig.volume, 95);
  EXPECT_EQ(rig.lastVolume, 95 * 255 / 100);
  core().KeyDown(TPlayerKey::Up);
  core().KeyDown(TPlayerKey::Up);
  EXPECT_EQ(rig.volume, 100) << "at most 100";
  EXPECT_EQ(rig.lastVolume, 255);
  EXPECT_FALSE(core().KeyDown(TPlayerKey::Enter)) << "Enter belongs to the list";
  core().KeyDown(TPlayerKey::Next);
  EXPECT_EQ(core().Selected, 21);
  EXPECT_EQ(core().PlayingIndex, 21);
  core().KeyDown(TPlayerKey::Previous);
  core().KeyDown(TPlayerKey::Previous);
  EXPECT_EQ(core().PlayingIndex, 19);
  core().KeyDown(TPlayerKey::Stop);
  EXPECT_FALSE(core().Playing);
  EXPECT_EQ(rig.status, TPlayState::Stop);
  rig.pendingSeek = -1;
  core().KeyDown(TPlayerKey::Right);
  EXPECT_EQ(rig.pendingSeek, -1) << "nothing to seek while stopped";

  // The list takes the arrows and Enter once a press went to it.
  core().PlayListMouseDown(40, 8 * 3 + 4);  // row 3 with TopIndex 8 (19 in view)
  const int32_t picked = core().Selected;
  EXPECT_TRUE(core().ListHasFocus);
  core().KeyDown(TPlayerKey::Down);
  core().KeyDown(TPlayerKey::Down);
  core().KeyDown(TPlayerKey::Up);
  EXPECT_EQ(core().Selected, picked + 1);
  EXPECT_EQ(rig.volume, 100) << "the arrows move in the list, not the volume";
  EXPECT_TRUE(core().KeyDown(TPlayerKey::Enter));
  EXPECT_TRUE(core().Playing);
  EXPECT_EQ(core().PlayingIndex, picked + 1);
  core().Selected = 22;
  core().KeyDown(TPlayerKey::Down);
  EXPECT_EQ(core().Selected, 22) << "the list ends at its last row";
  EXPECT_EQ(core().TopIndex, 12);
  core().Selected = 0;
  core().KeyDown(TPlayerKey::Up);
  EXPECT_EQ(core().Selected, 0);
  EXPECT_EQ(core().TopIndex, 0) << "the selection is scrolled into view";
}

TEST_F(Playback, VolumeAndBalanceMapping) {
  core().SkinVolumeChange(100);  // no output module before the first play
  EXPECT_EQ(rig.lastVolume, -1);
  PlayPosition(17);
  const struct { int in; int out; } volumes[] = {{100, 255}, {50, 127}, {0, 0}, {1, 2}};
  for (const auto& v : volumes) {
    core().SkinVolumeChange(v.in);
    EXPECT_EQ(rig.lastVolume, v.out) << v.in;
  }
  const struct { int in; int out; } pans[] = {{0, -128}, {50, 0}, {100, 128}, {25, -64}};
  for (const auto& p : pans) {
    core().SkinBalanceChange(p.in);
    EXPECT_EQ(rig.lastPan, p.out) << p.in;
  }
}

TEST_F(Playback, NextAndPreviousWrapAndPlay) {
  core().Selected = 22;
  core().SelectNextEntry();
  EXPECT_EQ(core().Selected, 0);
  EXPECT_EQ(core().PlayingIndex, 0);
  core().SelectPreviousEntry();
  EXPECT_EQ(core().Selected, 22);
  EXPECT_EQ(core().TopIndex, 12);  // brought into view
  EXPECT_EQ(rig.Calls("in_festalon.dll:Play").size(), 1u);
}

TEST_F(Playback, CloseStopsAPlayingEntryAndFreesThePlugin) {
  PlayPosition(17);
  rig.ClearCalls();
  core().ClosePlayback();
  EXPECT_THAT(rig.calls, ElementsAre("in_ayx.dll:Stop", "Free:in_ayx.dll"));
  EXPECT_EQ(rig.InModule(), nullptr);
}

}  // namespace

// Faults inside plug-in calls (reported by the host's guard) and C++ exceptions.

TEST_F(Playback, EveryPlugInAndOutputCallRunsInsideTheHostsGuard) {
  Entries[13].FileName = "100k\\clockwork\\lullaby.unknown";  // probed with IsOurFile
  plug("in_exe.dll").isOurFile = 1;
  PlayPosition(12);
  ASSERT_TRUE(core().Playing);
  core().UpdatePlayback();
  core().SkinPauseClick();
  core().SkinPauseClick();
  core().SkinPositionChange(0, -1);
  core().SkinPositionChange(0, -2);
  core().SkinVolumeChange(40);
  core().SkinBalanceChange(60);
  core().PlaySelectedEntry();  // stops, then plays again
  PlayPosition(0);             // the module plug-in: loop commands on each tick
  core().UpdatePlayback();
  plug("in_mod.dll").getLength = 1000;
  plug("in_mod.dll").writesLength = false;
  PlayPosition(0);             // asks GetLength
  core().StopPlayback();
  PlayPosition(17);
  core().ClosePlayback();
  EXPECT_GE(rig.calls.size(), 20u);
  EXPECT_EQ(rig.unguardedCalls, 0);
}

TEST_F(Playback, FaultedCallsReadAsTheirFailureValues) {
  // Play: a failed start; the plug-in stays bound.
  plug("in_ayx.dll").faultIn = "Play";
  rig.title = "before";
  PlayPosition(17);
  EXPECT_FALSE(core().Playing);
  EXPECT_EQ(rig.InModule(), &plug("in_ayx.dll").mod);
  EXPECT_EQ(rig.title, Entries[18].Author + " - " + Entries[18].Title + kCannotPlayWord)
      << "the title says why nothing plays";
  EXPECT_EQ(rig.status, TPlayState::Stop);
  // The next play stops it (its Stop faulting does not matter) and plays normally.
  plug("in_ayx.dll").faultIn = "Stop";
  PlayPosition(20);
  EXPECT_TRUE(core().Playing);
  EXPECT_EQ(rig.InModule(), &plug("in_festalon.dll").mod);

  // GetLength: no length, so ten minutes.
  plug("in_mod.dll").writesLength = false;
  plug("in_mod.dll").getLength = 83000;
  plug("in_mod.dll").faultIn = "GetLength";
  PlayPosition(0);
  EXPECT_TRUE(core().Playing);
  EXPECT_EQ(core().LengthMs, kUnknownLengthMs);

  // IsOurFile while probing: "not ours", the next plug-in is asked.
  Entries[13].FileName = "100k\\clockwork\\lullaby.unknown";
  plug("in_mod.dll").isOurFile = 1;
  plug("in_mod.dll").faultIn = "IsOurFile";
  plug("in_z0rba.dll").isOurFile = 1;
  PlayPosition(12);
  EXPECT_TRUE(core().Playing);
  EXPECT_EQ(rig.InModule(), &plug("in_z0rba.dll").mod);

  // IsPaused: "not paused", so the pause button pauses.
  plug("in_z0rba.dll").paused = 1;
  plug("in_z0rba.dll").faultIn = "IsPaused";
  core().SkinPauseClick();
  EXPECT_EQ(rig.status, TPlayState::Pause);

  // Stop: the plug-in is unbound all the same.
  plug("in_z0rba.dll").faultIn = "Stop";
  core().StopPlayback();
  EXPECT_EQ(rig.InModule(), nullptr);
  EXPECT_EQ(rig.status, TPlayState::Stop);
}

TEST_F(Playback, AFaultingLoopCommandLeavesTheTickGoingOn) {
  PlayPosition(0);
  plug("in_mod.dll").faultIn = "IsOurFile";
  rig.outputTime = 61000;
  core().UpdatePlayback();
  EXPECT_EQ(rig.progress, "01:01");
  EXPECT_EQ(rig.meterRefreshes, 1);
  EXPECT_TRUE(core().Playing);
}

TEST_F(Playback, ACppExceptionFromAPluginCallIsStillCaught) {
  plug("in_ayx.dll").throwIn = "GetFileInfo";
  rig.title = "before";
  PlayPosition(17);  // the exception ends the operation silently
  EXPECT_TRUE(core().Playing);
  EXPECT_EQ(rig.title, "before");
  EXPECT_FALSE(rig.inGuard);
  plug("in_ayx.dll").throwIn = "Stop";
  core().StopPlayback();
  EXPECT_EQ(rig.InModule(), nullptr);
  plug("in_ayx.dll").throwIn = "";
  PlayPosition(17);
  EXPECT_TRUE(core().Playing);
  EXPECT_NE(rig.title.find(" - Length: "), string::npos);
}
