#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/Data.h"

class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override { FillCatalogue(); }
};

TEST_F(Catalogue, CompoTitlesAndEntryCompos) {
  EXPECT_EQ(Compos[0].Title, "1 kb Chip Tune Compo");
  EXPECT_EQ(Compos[7].Title, "ZelmMiniTracker Chip Tune Compo (emulated Adlib)");
  EXPECT_EQ(Compos[9].Title, "NES Chip Tune Compo");
  const int kCompoOf[kEntryCount + 1] = {0, 2, 2, 2, 2, 3, 3, 4, 4, 4, 4, 4, 5,
                                         5, 5, 5, 5, 6, 8, 8, 8, 9, 9, 9};
  for (int n = 1; n <= kEntryCount; ++n) EXPECT_EQ(Entries[n].Compo, kCompoOf[n]) << n;
}

TEST_F(Catalogue, FileTypesFoldersAndFixedLengths) {
  struct Row { int entry; const char* type; const char* folder; int length; };
  const Row rows[] = {
      {1, ".xm", "32k", -1},         {4, ".it", "32k", -1},         {5, ".exe", "32k_exe", 215000},
      {6, ".exe", "32k_exe", 160000}, {7, ".it", "64k_remake", -1},  {13, ".zlt", "100k", -1},
      {17, ".z0rba", "z0rba", 54000}, {18, ".ayx", "ay", -1},        {21, ".nsf", "nsf", 120000},
      {22, ".nsf", "nsf", 150000},    {23, ".nsf", "nsf", 97000},
  };
  for (const Row& r : rows) {
    const std::string& f = Entries[r.entry].FileName;
    EXPECT_EQ(f.substr(f.rfind('.')), r.type) << r.entry;
    EXPECT_EQ(EntryCompoFolder(r.entry), r.folder) << r.entry;
    EXPECT_EQ(Entries[r.entry].Length, r.length) << r.entry;
  }
}

TEST_F(Catalogue, EveryPathHasThreeComponentsAndIsUnique) {
  std::set<std::string> seen;
  for (int n = 1; n <= kEntryCount; ++n) {
    const std::string& f = Entries[n].FileName;
    EXPECT_EQ(std::count(f.begin(), f.end(), '\\'), 2) << f;
    EXPECT_TRUE(seen.insert(f).second) << f;
    EXPECT_FALSE(Entries[n].Title.empty());
    EXPECT_FALSE(Entries[n].Author.empty());
  }
}

TEST_F(Catalogue, PositionPIsEntryPPlusOneAndVotesStartAtZero) {
  for (int p = 0; p < kEntryCount; ++p) {
    EXPECT_EQ(PackListing[p].Entry, p + 1);
    EXPECT_EQ(Entries[p + 1].Vote, 0);
  }
}

TEST_F(Catalogue, TitleSourceRule) {
  for (int n = 1; n <= kEntryCount; ++n) {
    bool expected = n == 5 || n == 6 || n == 18 || n == 19 || n == 20;
    EXPECT_EQ(EntryAlwaysShowsCatalogueTitle(n), expected) << n;
  }
}

TEST_F(Catalogue, SetEntryClearsTheVote) {
  Entries[3].Vote = 7;
  SetEntry(3, 2, "t", "a", "32k\\x\\x.xm", -1);
  EXPECT_EQ(Entries[3].Vote, 0);
  EXPECT_EQ(Entries[3].Title, "t");
}
