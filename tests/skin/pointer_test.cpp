// Pointer handling: grabs, mappings, events and their values, cursors, window requests.
#include "skin_fixture.h"

namespace {

class PointerTest : public SkinTest {
 protected:
  std::vector<std::string> events;
  std::vector<std::pair<int, int>> positions;  // (Position, Range)
  std::vector<int> volumes, balances;

  void SetUp() override {
    SkinTest::SetUp();
    auto note = [this](const char* name) { return [this, name](TWinampSkin*) { events.push_back(name); }; };
    skin->OnPlayClick = note("play");
    skin->OnStopClick = note("stop");
    skin->OnPauseClick = note("pause");
    skin->OnBackClick = note("back");
    skin->OnForwardClick = note("forward");
    skin->OnEjectClick = note("eject");
    skin->OnCloseClick = note("close");
    skin->OnMenuClick = note("menu");
    skin->OnPlaylistClick = [this](TWinampSkin*, bool c) { events.push_back(c ? "playlist on" : "playlist off"); };
    skin->OnEqualizerClick = [this](TWinampSkin*, bool c) { events.push_back(c ? "eq on" : "eq off"); };
    skin->OnSticky = [this](TWinampSkin*, bool s) { events.push_back(s ? "sticky on" : "sticky off"); };
    skin->OnPositionChange = [this](TWinampSkin*, int p, int r) { positions.emplace_back(p, r); };
    skin->OnVolumeChange = [this](TWinampSkin*, int v) { volumes.push_back(v); };
    skin->OnBalanceChange = [this](TWinampSkin*, int b) { balances.push_back(b); };
    PaintAll();
  }
  void Click(int x, int y) { skin->MouseDown(x, y); skin->MouseUp(x, y); }
};

TEST_F(PointerTest, ButtonUnderThePointerAtTheReleaseCounts) {
  skin->MouseDown(50, 95);  // Play
  EXPECT_TRUE(Shows({42, 88, 65, 105}, "CBUTTONS", 23, 18));  // held look
  skin->MouseMove(100, 95);  // over Stop: the held look follows
  EXPECT_TRUE(Shows({42, 88, 65, 105}, "CBUTTONS", 23, 0));
  EXPECT_TRUE(Shows({88, 88, 111, 105}, "CBUTTONS", 69, 18));
  skin->MouseUp(100, 95);
  EXPECT_EQ(events, std::vector<std::string>{"stop"});
  EXPECT_TRUE(Shows({88, 88, 111, 105}, "CBUTTONS", 69, 0));
  events.clear();
  skin->MouseDown(50, 95);
  skin->MouseMove(50, 50);  // off every button
  skin->MouseUp(50, 50);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(window.moves, 0);  // a button grab never moves the window
}

TEST_F(PointerTest, EveryButtonAndItsOpenRegion) {
  struct Case { int x, y; const char* event; } cases[] = {
      {19, 88, "back"},   {41, 96, "back"},     {42, 96, "play"},    {65, 96, "pause"},
      {88, 96, "stop"},   {111, 96, "forward"}, {133, 96, "forward"}, {137, 90, "eject"},
      {18, 96, nullptr},  {30, 87, nullptr},    {30, 105, nullptr},  {136, 96, nullptr},
      {150, 89, nullptr}};
  for (const Case& c : cases) {
    events.clear();
    Click(c.x, c.y);
    if (c.event)
      EXPECT_EQ(events, std::vector<std::string>{c.event}) << c.x << "," << c.y;
    else
      EXPECT_TRUE(events.empty()) << c.x << "," << c.y;
  }
}

TEST_F(PointerTest, TogglesFlipCheckedAndReportTheirNewState) {
  skin->SetChecked(ckRepeat | ckPlaylist);
  Click(180, 95);  // Shuffle: no event
  EXPECT_EQ(skin->Checked(), ckRepeat | ckPlaylist | ckShuffle);
  Click(211, 95);  // x 211 lies in Repeat only (Shuffle ends before it)
  EXPECT_EQ(skin->Checked(), ckPlaylist | ckShuffle);
  EXPECT_TRUE(events.empty());
  Click(250, 64);
  Click(230, 64);
  EXPECT_EQ(events, (std::vector<std::string>{"playlist off", "eq on"}));
  EXPECT_EQ(skin->Checked(), ckShuffle | ckEqualizer);
  EXPECT_TRUE(Shows({164, 89, 210, 104}, "SHUFREP", 28, 30));
  EXPECT_TRUE(Shows({210, 89, 237, 104}, "SHUFREP", 0, 0));
  EXPECT_TRUE(Shows({242, 58, 265, 69}, "SHUFREP", 23, 61));
  EXPECT_TRUE(Shows({219, 58, 242, 69}, "SHUFREP", 0, 73));
  skin->MouseDown(230, 64);  // held look of an "on" equalizer
  EXPECT_TRUE(Shows({219, 58, 242, 69}, "SHUFREP", 47, 73));
  skin->MouseUp(230, 64);
}

TEST_F(PointerTest, VolumeClickAwayFromTheThumbJumpsWithoutEvent) {
  skin->SetVolume(0);  // thumb region 107 < x < 121
  skin->MouseDown(139, 65);
  EXPECT_EQ(skin->Volume(), 50);  // rounded (139 - 104) * 10 / 7
  EXPECT_TRUE(volumes.empty());
  EXPECT_TRUE(Shows({107 + 27, 59, 121 + 27, 70}, "VOLUME", 0, 422));  // held thumb
  skin->MouseMove(150, 65);
  EXPECT_EQ(volumes, std::vector<int>{70});  // rounded 50 + 11 * 100 / 54 = 70.37
  skin->MouseMove(104, 65);
  skin->MouseMove(172, 65);
  EXPECT_EQ(volumes, (std::vector<int>{70, 0, 100}));
  skin->MouseUp(172, 65);
  EXPECT_TRUE(Shows({107 + 54, 59, 121 + 54, 70}, "VOLUME", 15, 422));  // released thumb
  volumes.clear();
  // A press on the thumb keeps the value.
  skin->MouseDown(170, 65);  // at 100 the thumb region (177 < x < 191) lies off the slider
  EXPECT_EQ(skin->Volume(), 94);
  skin->MouseUp(170, 65);
  skin->SetVolume(50);
  skin->MouseDown(150, 65);  // c = 35: 142 < 150 < 156
  EXPECT_EQ(skin->Volume(), 50);
  skin->MouseUp(150, 65);
  EXPECT_TRUE(volumes.empty());
}

TEST_F(PointerTest, BalanceSnapsToCentre) {
  skin->SetBalance(0);
  skin->MouseDown(178, 65);  // on the thumb: 177 < x < 191
  EXPECT_EQ(skin->Balance(), 0);
  skin->MouseMove(192, 65);  // 0 + 14 * 100 / 28 = 50
  EXPECT_EQ(skin->Balance(), 50);
  EXPECT_EQ(skin->InfoText(), "BALANCE: CENTER");
  EXPECT_EQ(balances, std::vector<int>{50});
  skin->MouseMove(191, 65);  // 46.4 -> 46: the middle zone snaps back to 50
  EXPECT_EQ(skin->Balance(), 50);
  EXPECT_EQ(skin->InfoText(), "BALANCE: CENTER");
  EXPECT_EQ(balances, (std::vector<int>{50, 50}));
  skin->MouseUp(191, 65);
  EXPECT_EQ(skin->InfoText(), "");
}

TEST_F(PointerTest, BalancePercentFromThePointerSideFromTheValue) {
  // From Balance 100 a drag to x 197 leaves Balance at 100 - 5.5 * ...: pressed at 210.
  skin->SetBalance(100);  // thumb region 217 < x < 231: outside the slider
  skin->MouseDown(210, 65);  // jumps to rounded 33 * 100 / 38 = 87
  EXPECT_EQ(skin->Balance(), 87);
  skin->MouseMove(197, 65);  // 87 - 13 * 100 / 28 = 40.6 -> 41: left side
  EXPECT_EQ(skin->Balance(), 41);
  EXPECT_EQ(skin->InfoText(), "BALANCE: 6% LEFT");
  skin->MouseUp(197, 65);
  skin->SetBalance(0);
  skin->MouseDown(180, 65);  // on the thumb
  skin->MouseMove(197, 65);  // 0 + 17 * 100 / 28 = 60.7 -> 61: right side
  EXPECT_EQ(skin->Balance(), 61);
  EXPECT_EQ(skin->InfoText(), "BALANCE: 6% RIGHT");
  EXPECT_EQ(balances.back(), 61);
  skin->MouseMove(176, 65);
  EXPECT_EQ(skin->Balance(), 0);
  EXPECT_EQ(skin->InfoText(), "BALANCE: 100% LEFT");
  skin->MouseUp(176, 65);
}

TEST_F(PointerTest, PositionBarPressMoveRelease) {
  skin->SetPosBarMove(true);
  skin->SetStatus(ssPlay);
  skin->SetPositionBar(200);  // thumb region 13 + 180 < x < 52 + 180
  skin->MouseDown(25, 78);
  EXPECT_TRUE(skin->PosBarDragging());
  EXPECT_EQ(skin->PositionBar(), -6);  // rounded 7 * 255 / 208 = 9, minus 15
  EXPECT_EQ(positions, (std::vector<std::pair<int, int>>{{-6, -1}}));
  EXPECT_TRUE(Shows({18, 72, 263, 82}, "POSBAR", 0, 0));  // no thumb
  skin->MouseMove(60, 78);  // rounded 35 * 255 / 215 = 42, + 7
  EXPECT_EQ(skin->PositionBar(), 49);
  EXPECT_TRUE(Shows({18 + 40, 72, 47 + 40, 82}, "POSBAR", 278, 0));  // held thumb
  skin->MouseMove(10, 78);
  EXPECT_EQ(skin->PositionBar(), 1);
  skin->MouseUp(10, 78);
  EXPECT_FALSE(skin->PosBarDragging());
  EXPECT_EQ(positions, (std::vector<std::pair<int, int>>{{-6, -1}, {49, 255}, {1, 255}, {1, -2}}));
  EXPECT_TRUE(Shows({18 + 1, 72, 47 + 1, 82}, "POSBAR", 249, 0));
  EXPECT_EQ(window.moves, 0);
}

TEST_F(PointerTest, PressOnTheThumbKeepsThePosition) {
  skin->SetPosBarMove(true);
  skin->SetStatus(ssPlay);
  skin->SetPositionBar(128);  // q = 115: 128 < x < 167
  skin->MouseDown(150, 78);
  EXPECT_EQ(skin->PositionBar(), 128);
  EXPECT_EQ(positions, (std::vector<std::pair<int, int>>{{128, -1}}));
  skin->MouseUp(150, 78);
}

TEST_F(PointerTest, PositionBarIgnoredWhenStoppedPausedOrNotMovable) {
  struct Case { TStatus status; bool movable; } cases[] = {
      {ssStop, true}, {ssPause, true}, {ssPlay, false}};
  for (const Case& c : cases) {
    skin->SetStatus(c.status);
    skin->SetPosBarMove(c.movable);
    skin->SetPositionBar(100);
    positions.clear();
    const int moves = window.moves;
    skin->MouseDown(60, 78);
    EXPECT_FALSE(skin->PosBarDragging());
    skin->MouseMove(70, 78);
    skin->MouseMove(80, 78);
    skin->MouseUp(80, 78);
    EXPECT_EQ(skin->PositionBar(), 100);
    EXPECT_TRUE(positions.empty());
    EXPECT_EQ(window.moves, moves + 1);  // a window move on the first movement only
  }
}

TEST_F(PointerTest, PressOnEmptySkinMovesTheWindowOnce) {
  skin->MouseDown(200, 20);
  EXPECT_EQ(window.moves, 0);
  skin->MouseMove(201, 20);
  skin->MouseMove(205, 22);
  EXPECT_EQ(window.moves, 1);
  skin->MouseUp(205, 22);
  skin->MouseUp(205, 22);  // a release without a press only clears the flags
  skin->MouseMove(205, 22);
  EXPECT_EQ(window.moves, 1);
  EXPECT_TRUE(events.empty());
}

TEST_F(PointerTest, StickyMiniButtonsFireOnThePress) {
  skin->SetSticky(true);
  events.clear();
  struct Case { int x, y; const char* event; } cases[] = {
      {170, 7, "back"}, {180, 7, "play"},  {190, 7, "pause"}, {200, 7, "stop"},
      {210, 7, "forward"}, {220, 7, "eject"}, {220, 4, nullptr}, {176, 7, nullptr}};
  for (const Case& c : cases) {
    events.clear();
    skin->MouseDown(c.x, c.y);
    if (c.event)
      EXPECT_EQ(events, std::vector<std::string>{c.event}) << c.x;
    else
      EXPECT_TRUE(events.empty()) << c.x;
    skin->MouseUp(c.x, c.y);
    EXPECT_EQ(events.size(), c.event ? 1u : 0u) << "the release raises nothing";
  }
  // Normal-mode controls are not grabbed in Sticky mode: a press there moves the window.
  events.clear();
  const int moves = window.moves;
  skin->MouseDown(50, 10);
  skin->MouseMove(60, 10);
  skin->MouseUp(60, 10);
  EXPECT_EQ(window.moves, moves + 1);
  EXPECT_TRUE(events.empty());
}

TEST_F(PointerTest, StickyToggleShadesAndUnshades) {
  skin->MouseDown(258, 7);
  EXPECT_TRUE(Shows({254, 3, 263, 12}, "TITLEBAR", 9, 18));  // held, normal-mode row
  skin->MouseUp(258, 7);
  EXPECT_TRUE(skin->Sticky());
  EXPECT_EQ(skin->Height(), 14);
  EXPECT_EQ(screen.height, 14);
  EXPECT_TRUE(skin->Active());
  skin->MouseDown(258, 7);
  EXPECT_TRUE(Shows({254, 3, 263, 12}, "TITLEBAR", 9, 27));  // held, Sticky row
  skin->MouseMove(100, 7);  // off the toggle: released look, release does nothing
  EXPECT_TRUE(Shows({254, 3, 263, 12}, "TITLEBAR", 0, 27));
  skin->MouseUp(100, 7);
  EXPECT_TRUE(skin->Sticky());
  Click(258, 7);
  EXPECT_FALSE(skin->Sticky());
  EXPECT_EQ(skin->Height(), 116);
  EXPECT_EQ(events, (std::vector<std::string>{"sticky on", "sticky off"}));
}

TEST_F(PointerTest, TitleBarButtonsAndThePopupRule) {
  Click(10, 7);
  Click(268, 7);
  Click(248, 7);
  EXPECT_EQ(events, (std::vector<std::string>{"menu", "close"}));
  EXPECT_EQ(window.minimises, 1);
  struct FakePopup : ISkinPopupMenu {
    int x = -1, y = -1;
    void Popup(int px, int py) override { x = px; y = py; }
  } popup;
  skin->SetPopupMenu(&popup);
  events.clear();
  Click(10, 7);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(popup.x, 310);  // X + parent's left
  EXPECT_EQ(popup.y, 207);
}

TEST_F(PointerTest, AutoCursorByRegion) {
  skin->SetAutoCursor(true);
  struct Case { int x, y, cursor; } cases[] = {
      {268, 7, 22}, {150, 30, 6}, {248, 7, 12}, {100, 77, 26}, {5, 5, 5}, {264, 7, 5}, {110, 30, 5}};
  for (const Case& c : cases) {
    skin->MouseMove(c.x, c.y);
    EXPECT_EQ(cursors.application, c.cursor) << c.x << "," << c.y;
  }
  skin->SetAutoCursor(false);
  cursors.application = -1;
  skin->MouseMove(268, 7);
  EXPECT_EQ(cursors.application, -1);
}

}  // namespace
