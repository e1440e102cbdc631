// Painting: every element against the sheets, pixel for pixel, with the property edge cases.
#include "skin_fixture.h"

#include "skin/SkinResources.h"

namespace {

TEST_F(SkinTest, ConstructionLoadsTheSkinAndStartsTheScroller) {
  EXPECT_EQ(skin->Width(), 275);
  EXPECT_EQ(skin->Height(), 116);
  EXPECT_EQ(skin->Volume(), 80);
  EXPECT_EQ(skin->Balance(), 50);
  EXPECT_TRUE(skin->Ready());
  EXPECT_EQ(skin->Bitrate(), -1);
  EXPECT_EQ(skin->Frequency(), -1);
  EXPECT_TRUE(timer.running);
  EXPECT_EQ(timer.interval, 200);
  EXPECT_EQ(cursors.control, 5);
  ASSERT_EQ(cursors.registered.size(), 22u);
  EXPECT_EQ(cursors.registered.front(), std::make_pair(6, std::string("SONGNAME")));
  EXPECT_EQ(cursors.registered.back(), std::make_pair(26, std::string("POSBAR")));
  EXPECT_EQ(skin->VisColors[0], SkinRgb(12, 163, 203));
  EXPECT_EQ(skin->VisColors[1], SkinRgb(12, 163, 203));
  EXPECT_EQ(skin->VisColors[17], SkinRgb(26, 31, 59));
  EXPECT_EQ(skin->VisColors[16], SkinRgb(5, 9, 46));
  EXPECT_EQ(skin->VisColors[18], SkinRgb(5, 9, 46));
  EXPECT_EQ(skin->VisColors[23], SkinRgb(5, 9, 46));
}

TEST(SkinConstruction, MissingSheetFails) {
  struct AllButText : ISkinResources {
    bool LoadBitmap(const char* name, TWinAmpSkinBitmap& out) override {
      return std::string(name) != "TEXT" && skinart::DrawBitmap(name, out);
    }
  } res;
  FakeTimer timer;
  TSkinPlatform p;
  p.resources = &res;
  p.timer = &timer;
  EXPECT_THROW(TWinampSkin s(p), ESkinResourceNotFound);
  EXPECT_FALSE(timer.running);
  EXPECT_FALSE(timer.tick);  // no handler left pointing at the failed panel
}

TEST_F(SkinTest, FullPaintDrawsEveryElementAndCopiesTheClip) {
  skin->SetChecked(ckRepeat | ckPlaylist);
  skin->SetStatus(ssPlay);
  skin->SetProgress("12:34");
  skin->SetStereoMode(smStereo);
  skin->SetFrequency(44100);
  skin->SetBitrate(16);
  skin->SetPositionBar(128);
  skin->SetTitle("SHORT");
  int meterEvents = 0;
  skin->OnMeterChange = [&](TWinampSkin* s, const TSkinRect& r, TWinAmpSkinBitmap* dst) {
    ++meterEvents;
    EXPECT_EQ(s, skin.get());
    EXPECT_EQ(r, (TSkinRect{24, 45, 101, 58}));
    EXPECT_EQ(dst, &skin->Buffer());
  };
  screen.copies.clear();
  PaintAll();
  EXPECT_EQ(meterEvents, 1);
  ASSERT_FALSE(screen.copies.empty());
  EXPECT_EQ(screen.copies.back(), (TSkinRect{0, 0, 275, 116}));
  EXPECT_TRUE(Shows({0, 0, 274, 14}, "TITLEBAR", 27, 0));
  EXPECT_TRUE(Shows({274, 0, 275, 116}, "MAIN", 274, 0));  // right-most column: background
  EXPECT_TRUE(Shows({0, 14, 18, 116}, "MAIN", 0, 14));
  EXPECT_TRUE(Shows({24, 45, 101, 58}, "MAIN", 24, 45));
  EXPECT_TRUE(Shows({19, 88, 42, 105}, "CBUTTONS", 0, 0));
  EXPECT_TRUE(Shows({111, 88, 133, 105}, "CBUTTONS", 92, 0));
  EXPECT_TRUE(Shows({136, 89, 158, 105}, "CBUTTONS", 114, 0));
  EXPECT_TRUE(Shows({48, 26, 57, 39}, "NUMBERS", 9, 0));
  EXPECT_TRUE(Shows({91, 26, 100, 39}, "NUMBERS", 36, 0));
  EXPECT_TRUE(Shows({164, 89, 210, 104}, "SHUFREP", 28, 0));   // shuffle off
  EXPECT_TRUE(Shows({210, 89, 237, 104}, "SHUFREP", 0, 30));   // repeat on, over shuffle's end
  EXPECT_TRUE(Shows({242, 58, 265, 69}, "SHUFREP", 23, 73));   // playlist on
  EXPECT_TRUE(Shows({219, 58, 242, 69}, "SHUFREP", 0, 61));    // equalizer off
  EXPECT_TRUE(Shows({24, 28, 33, 37}, "PLAYPAUS", 0, 0) == false);  // ready mark over it
  EXPECT_TRUE(Shows({27, 28, 33, 37}, "PLAYPAUS", 3, 0));
  EXPECT_TRUE(Shows({24, 28, 27, 37}, "PLAYPAUS", 36, 0));
  EXPECT_TRUE(ShowsText(156, 43, "44"));
  EXPECT_TRUE(ShowsText(111, 43, "16"));
  EXPECT_TRUE(ShowsText(110, 27, "SHORT"));
}

TEST_F(SkinTest, PaintWithSmallClipSkipsElementsThatDoNotTouchIt) {
  PaintAll();
  // Marks in the buffer: one in the title bar, one on the volume slider, far from the clip.
  bool mark = true;
  skin->OnMeterChange = [&](TWinampSkin*, const TSkinRect&, TWinAmpSkinBitmap* dst) {
    if (!mark) return;
    dst->SetPixel(10, 5, 0x010203);
    dst->SetPixel(150, 65, 0x010203);
  };
  skin->UpdateMeter();
  mark = false;
  screen.copies.clear();
  skin->Paint(TSkinRect{0, 0, 20, 10});
  EXPECT_EQ(Buf().Pixel(150, 65), 0x010203u);                    // volume slider skipped
  EXPECT_TRUE(Shows({0, 0, 274, 14}, "TITLEBAR", 27, 0));        // title bar redrawn whole
  EXPECT_EQ(screen.copies, std::vector<TSkinRect>{TSkinRect({0, 0, 20, 10})});
}

struct VolumeCase { int set, stored, frame, thumb; };
class VolumeTest : public SkinTest, public ::testing::WithParamInterface<VolumeCase> {};
TEST_P(VolumeTest, FrameAndThumb) {
  const VolumeCase c = GetParam();
  screen.copies.clear();
  skin->SetVolume(c.set);
  EXPECT_EQ(skin->Volume(), c.stored);
  EXPECT_EQ(screen.copies.back(), (TSkinRect{107, 57, 175, 72}));
  // The frame outside the thumb, then the thumb.
  EXPECT_TRUE(Shows({107, 57, 175, 59}, "VOLUME", 0, 15 * c.frame));
  EXPECT_TRUE(Shows({107, 70, 175, 72}, "VOLUME", 0, 15 * c.frame + 13));
  EXPECT_TRUE(Shows({107 + c.thumb, 59, 121 + c.thumb, 70}, "VOLUME", 15, 422));
}
INSTANTIATE_TEST_SUITE_P(Skin, VolumeTest,
                         ::testing::Values(VolumeCase{0, 0, 0, 0}, VolumeCase{100, 100, 27, 54},
                                           VolumeCase{150, 100, 27, 54},
                                           VolumeCase{-5, 0, 0, 0}, VolumeCase{50, 50, 13, 27}));

struct BalanceCase { int set, frame, thumb; };
class BalanceTest : public SkinTest, public ::testing::WithParamInterface<BalanceCase> {};
TEST_P(BalanceTest, FrameAndThumb) {
  const BalanceCase c = GetParam();
  screen.copies.clear();
  skin->SetBalance(c.set);
  EXPECT_EQ(screen.copies.back(), (TSkinRect{177, 57, 217, 71}));
  EXPECT_TRUE(Shows({177, 57, 214, 59}, "BALANCE", 9, 15 * c.frame));
  EXPECT_TRUE(Shows({177 + c.thumb, 59, 191 + c.thumb, 70}, "BALANCE", 15, 422));
  EXPECT_TRUE(Shows({214, 57, 217, 59}, "MAIN", 214, 57));  // restored background right of it
}
INSTANTIATE_TEST_SUITE_P(Skin, BalanceTest,
                         ::testing::Values(BalanceCase{0, 27, 0}, BalanceCase{25, 14, 7},
                                           BalanceCase{50, 0, 14}, BalanceCase{75, 14, 21},
                                           BalanceCase{100, 27, 28}));

TEST_F(SkinTest, NumbersShowTruncatedAndLimitedValues) {
  struct Case { int frequency; const char* text; int stored; } cases[] = {
      {44100, "44", 44100}, {22050, "22", 22050}, {120000, "99", 99000}, {-1, "", -1}};
  for (const Case& c : cases) {
    skin->SetFrequency(c.frequency);
    EXPECT_EQ(skin->Frequency(), c.stored);
    EXPECT_EQ(screen.copies.back(), (TSkinRect{153, 40, 167, 51}));
    if (*c.text) {
      EXPECT_TRUE(ShowsText(156, 43, c.text)) << c.frequency;
    } else {
      EXPECT_TRUE(Shows({153, 40, 167, 51}, "MAIN", 153, 40));
    }
  }
  skin->SetBitrate(1411);
  EXPECT_EQ(skin->Bitrate(), 999);
  EXPECT_EQ(screen.copies.back(), (TSkinRect{109, 40, 127, 51}));
  EXPECT_TRUE(ShowsText(111, 43, "999"));
  skin->SetBitrate(-1);
  EXPECT_TRUE(Shows({109, 40, 127, 51}, "MAIN", 109, 40));
}

TEST_F(SkinTest, PositionBarThumb) {
  struct Case { int set, stored, offset; } cases[] = {
      {256, 256, 208}, {300, 256, 208}, {128, 128, 104}, {1, 1, 1}, {0, 0, -1}, {-20, -20, -1}};
  for (const Case& c : cases) {
    skin->SetPositionBar(c.set);
    EXPECT_EQ(skin->PositionBar(), c.stored);
    EXPECT_EQ(screen.copies.back(), (TSkinRect{18, 72, 263, 82}));
    if (c.offset >= 0) {
      EXPECT_TRUE(Shows({18 + c.offset, 72, 47 + c.offset, 82}, "POSBAR", 249, 0)) << c.set;
    } else {
      EXPECT_TRUE(Shows({18, 72, 263, 82}, "POSBAR", 0, 0)) << c.set;
    }
  }
}

TEST_F(SkinTest, TimeDigits) {
  struct Case { const char* progress; int digits[4]; } cases[] = {
      {"03:25", {0, 3, 2, 5}}, {"3:25", {3, -1, 5, -1}}, {"", {-1, -1, -1, -1}}};
  const int lefts[4] = {48, 61, 78, 91};
  for (const Case& c : cases) {
    skin->SetProgress(c.progress);
    EXPECT_EQ(screen.copies.back(), (TSkinRect{48, 26, 100, 39}));
    for (int i = 0; i < 4; ++i) {
      int sx = c.digits[i] < 0 ? 90 : 9 * c.digits[i];
      EXPECT_TRUE(Shows({lefts[i], 26, lefts[i] + 9, 39}, "NUMBERS", sx, 0)) << c.progress << " " << i;
    }
  }
}

TEST_F(SkinTest, PlayStateAndReadyMark) {
  struct Case { TStatus status; bool ready; int cell; int mark; } cases[] = {
      {ssPlay, true, 0, 36}, {ssPlay, false, 0, 39}, {ssPause, true, 9, -1},
      {ssStop, false, 18, -1}, {ssNone, true, 27, -1}};
  for (const Case& c : cases) {
    skin->SetReady(c.ready);
    skin->SetStatus(c.status);
    EXPECT_EQ(screen.copies.back(), (TSkinRect{24, 28, 33, 37}));
    EXPECT_TRUE(Shows({27, 28, 33, 37}, "PLAYPAUS", c.cell + 3, 0));
    if (c.mark >= 0)
      EXPECT_TRUE(Shows({24, 28, 27, 37}, "PLAYPAUS", c.mark, 0));
    else
      EXPECT_TRUE(Shows({24, 28, 27, 37}, "PLAYPAUS", c.cell, 0));
  }
}

TEST_F(SkinTest, MonoAndStereoLamps) {
  struct Case { TStereoMode mode; int monoY, stereoY; } cases[] = {
      {0, 12, 12}, {smMono, 0, 12}, {smStereo, 12, 0}, {smMono | smStereo, 0, 0}};
  for (const Case& c : cases) {
    skin->SetStereoMode(c.mode);
    EXPECT_EQ(screen.copies.back(), (TSkinRect{212, 41, 268, 53}));
    EXPECT_TRUE(Shows({212, 41, 239, 53}, "MONOSTER", 29, c.monoY));  // stereo covers 239..240
    EXPECT_TRUE(Shows({239, 41, 268, 53}, "MONOSTER", 0, c.stereoY));
  }
}

TEST_F(SkinTest, StickyLayout) {
  std::vector<bool> raised;
  skin->OnSticky = [&](TWinampSkin*, bool s) { raised.push_back(s); };
  skin->SetProgress("03:25");
  TSkinRect meter;
  skin->OnMeterChange = [&](TWinampSkin*, const TSkinRect& r, TWinAmpSkinBitmap*) { meter = r; };
  skin->SetSticky(true);
  EXPECT_EQ(skin->Height(), 14);
  EXPECT_EQ(screen.height, 14);
  EXPECT_EQ(raised, std::vector<bool>{true});
  PaintAll();
  EXPECT_EQ(Buf().Height(), 14);
  EXPECT_EQ(Buf().Width(), 275);
  EXPECT_EQ(meter, (TSkinRect{79, 3, 117, 11}));
  EXPECT_TRUE(ShowsText(134, 4, "03:25"));
  EXPECT_TRUE(Shows({0, 0, 79, 14}, "TITLEBAR", 27, 29));
  EXPECT_TRUE(Shows({79, 0, 117, 13}, "TITLEBAR", 106, 29));
  skin->SetProgress("04:00");
  EXPECT_EQ(screen.copies.back(), (TSkinRect{134, 4, 159, 12}));
  EXPECT_TRUE(ShowsText(134, 4, "04:00"));
  // Inactive look.
  screen.active = false;
  PaintAll();
  EXPECT_TRUE(Shows({0, 0, 79, 14}, "TITLEBAR", 27, 42));
  EXPECT_TRUE(Shows({79, 0, 117, 14}, "TITLEBAR", 106, 42));
  skin->SetSticky(false);
  EXPECT_EQ(skin->Height(), 116);
  EXPECT_EQ(raised, (std::vector<bool>{true, false}));
  PaintAll();
  EXPECT_TRUE(Shows({0, 0, 274, 14}, "TITLEBAR", 27, 15));
}

TEST_F(SkinTest, UpdateMeterRestoresTheAreaAndLetsTheHostDraw) {
  PaintAll();
  skin->OnMeterChange = [](TWinampSkin* s, const TSkinRect& r, TWinAmpSkinBitmap* dst) {
    dst->DrawLine(r.Left, r.Top, r.Right, r.Top, s->VisColors[18]);
  };
  skin->UpdateMeter();
  EXPECT_EQ(Buf().Pixel(24, 45), SkinRgb(5, 9, 46));
  EXPECT_TRUE(Shows({24, 46, 101, 58}, "MAIN", 24, 46));
  skin->OnMeterChange = nullptr;
  skin->UpdateMeter();
  EXPECT_TRUE(Shows({24, 45, 101, 58}, "MAIN", 24, 45));
  screen.copies.clear();
  skin->FlushRect(skin->MeterRect());
  EXPECT_EQ(screen.copies, std::vector<TSkinRect>{TSkinRect({24, 45, 101, 58})});
}

TEST_F(SkinTest, ActiveInvalidatesAndResizeFollowsTheControl) {
  int before = screen.invalidations;
  skin->SetActive(true);
  EXPECT_EQ(screen.invalidations, before + 1);
  skin->SetWidth(300);
  EXPECT_EQ(Buf().Width(), 300);
  EXPECT_EQ(screen.width, 300);
}

}  // namespace
