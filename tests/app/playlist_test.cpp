// The vote play list's logic: press zones, scrolling, double click, votes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "player_fakes.h"

namespace {

constexpr int W = TPlayerCore::kListW, H = TPlayerCore::kListH;

class PlayList : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.Add("in_mod.dll", std::string("XM\0XM\0IT\0IT\0", 12));
    rig.Add("in_z0rba.dll", "");
    rig.Add("in_exe.dll", "");
    rig.Add("in_ayx.dll", std::string("AYX\0AY\0", 7));
    rig.Add("in_festalon.dll", "");
    ASSERT_TRUE(core().RegisterPlugins());
    core().DrawVotePlayList();  // start-up drawing clears ScrollIntoView
  }
  TPlayerCore& core() { return rig.core; }
  fake::Rig rig;
};

TEST_F(PlayList, PressZones) {
  using D = TScrollDrag;
  struct Case {
    const char* what; int top; int x, y; TScrollDrag drag; int topAfter, selected; bool timer;
  } cases[] = {
      {"row 0", 0, 1, 1, D::None, 0, 0, false},
      {"row 3 right edge of list zone", 2, W - 9, 25, D::None, 2, 5, false},
      {"left of list zone", 0, 0, 30, D::None, 0, 0, false},
      {"up arrow", 5, W - 3, 0, D::UpArrow, 4, 0, true},
      {"up arrow at the top", 0, W, 7, D::UpArrow, 0, 0, true},
      {"down arrow", 5, W - 8, H - 8, D::DownArrow, 6, 0, true},
      {"down arrow at the end", 12, W - 4, H, D::DownArrow, 12, 0, true},
      {"thumb (top 0: y 7..23)", 0, W - 4, 20, D::Thumb, 0, 0, false},
      {"track jumps", 0, W - 4, 67, D::Thumb, 12, 0, false},
      {"track middle", 0, W - 4, 47, D::Thumb, 8, 0, false},
      {"column x = W - 8 is scroll, not rows", 12, W - 8, 40, D::Thumb, 6, 0, false},
  };
  for (const auto& c : cases) {
    core().TopIndex = c.top;
    core().Selected = 0;
    core().ScrollDrag = TScrollDrag::None;
    rig.scrollTimer = false;
    core().PlayListMouseDown(c.x, c.y);
    EXPECT_EQ(core().ScrollDrag, c.drag) << c.what;
    EXPECT_EQ(core().TopIndex, c.topAfter) << c.what;
    EXPECT_EQ(core().Selected, c.selected) << c.what;
    EXPECT_EQ(rig.scrollTimer, c.timer) << c.what;
    EXPECT_EQ(core().LastListX, c.x) << c.what;
    core().PlayListMouseUp(c.x, c.y);
    EXPECT_EQ(core().ScrollDrag, TScrollDrag::None);
    EXPECT_FALSE(rig.scrollTimer);
  }
  EXPECT_TRUE(rig.Calls("Bind").empty());  // selecting never plays
}

TEST_F(PlayList, LowestPixelRowSelectsTheRowBelowTheView) {
  core().TopIndex = 3;
  core().PlayListMouseDown(20, 89);
  EXPECT_EQ(core().Selected, 14);
  EXPECT_EQ(core().TopIndex, 4);  // scrolled one row to show it

  core().TopIndex = 12;
  core().PlayListMouseDown(20, 89);
  EXPECT_EQ(core().Selected, 23);
  EXPECT_EQ(core().TopIndex, 13);
  core().VoteButtonsMouseDown(50, 5);  // voting does nothing
  for (int n = 1; n <= kEntryCount; ++n) EXPECT_EQ(Entries[n].Vote, 0);
  core().PlayListDblClick();  // playing does nothing
  EXPECT_TRUE(rig.Calls("Bind").empty());
}

TEST_F(PlayList, HeldArrowScrollsEveryTickWithinRange) {
  core().PlayListMouseDown(W - 3, H - 2);
  EXPECT_EQ(core().TopIndex, 1);
  for (int i = 0; i < 20; ++i) core().PlayListScrollTimerTimer();
  EXPECT_EQ(core().TopIndex, 12);
  core().PlayListMouseUp(W - 3, H - 2);
  core().PlayListScrollTimerTimer();
  EXPECT_EQ(core().TopIndex, 12);
  core().PlayListMouseDown(W - 3, 3);
  core().PlayListScrollTimerTimer();
  EXPECT_EQ(core().TopIndex, 10);
  EXPECT_EQ(core().Selected, 0);
}

TEST_F(PlayList, ThumbDragFollowsThePointerAndRedrawsOnlyOnChange) {
  core().PlayListMouseDown(W - 4, 10);  // on the thumb
  ASSERT_EQ(core().ScrollDrag, TScrollDrag::Thumb);
  const int paints = rig.paints;
  core().PlayListMouseMove(W - 4, 11);  // still index 0
  EXPECT_EQ(rig.paints, paints);
  core().PlayListMouseMove(W - 4, 37);  // (37 - 7) * 12 / 60 = 6
  EXPECT_EQ(core().TopIndex, 6);
  EXPECT_EQ(core().ThumbTop(), 37);
  core().PlayListMouseMove(W - 4, 500);
  EXPECT_EQ(core().TopIndex, 12);
  core().PlayListMouseMove(W - 4, -40);
  EXPECT_EQ(core().TopIndex, 0);
  core().PlayListMouseUp(30, 30);
  core().PlayListMouseMove(W - 4, 60);  // released: moves no longer scroll
  EXPECT_EQ(core().TopIndex, 0);
  EXPECT_EQ(core().Selected, 0);
}

TEST_F(PlayList, WheelScrollsWithoutMovingTheSelection) {
  core().Selected = 4;
  for (int i = 0; i < 15; ++i) core().WheelDown();
  EXPECT_EQ(core().TopIndex, 12);
  core().WheelUp();
  EXPECT_EQ(core().TopIndex, 11);
  EXPECT_EQ(core().Selected, 4);
}

TEST_F(PlayList, DoubleClickPlaysRowsButNotTheScrollColumn) {
  core().PlayListMouseDown(W - 3, 30);
  core().PlayListDblClick();
  EXPECT_TRUE(rig.Calls("Bind").empty());
  core().TopIndex = 0;
  core().PlayListMouseDown(30, 41);  // a row press at TopIndex 0: position 5
  EXPECT_EQ(core().Selected, 5);
  core().PlayListMouseUp(30, 0);
  core().Selected = 17;
  core().PlayListDblClick();
  EXPECT_EQ(core().PlayingIndex, 17);
  EXPECT_TRUE(core().Playing);
}

TEST_F(PlayList, VoteStripSetsReplacesAndWithdraws) {
  core().Selected = 6;
  const struct { int x; int vote; } presses[] = {
      {0, 1}, {0, 0}, {229, 10}, {46, 3}, {68, 0}, {69, 4}, {91, 0},
  };
  for (const auto& p : presses) {
    core().VoteButtonsMouseDown(p.x, 9);
    EXPECT_EQ(Entries[7].Vote, p.vote) << p.x;
  }
  for (int n = 1; n <= kEntryCount; ++n) EXPECT_EQ(Entries[n].Vote, 0) << n;  // the last press withdrew it; no other entry was touched
}

}  // namespace
