#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/Data.h"
#include "app/Votes.h"
#include "testsupport.h"

#if defined(_WIN32)
#include <direct.h>
#define MKDIR(p) _mkdir(p)
#else
#define MKDIR(p) mkdir(p, 0755)
#endif

namespace {

using pp::test::ReadFileBytes;
using pp::test::WriteFileBytes;

class VotesFile : public ::testing::Test {
 protected:
  void SetUp() override {
    FillCatalogue();
    folder_ = pp::test::TempDir() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    MKDIR(folder_.c_str());
    std::remove(path().c_str());
  }
  std::string path() const { return folder_ + "votes.dat"; }
  bool exists() const {
    struct stat st;
    return stat(path().c_str(), &st) == 0;
  }
  std::string folder_;
};

std::vector<uint8_t> Votes23(uint8_t fill) { return std::vector<uint8_t>(23, fill); }

TEST_F(VotesFile, RoundTripWritesExactly23Bytes) {
  Entries[1].Vote = 10;
  Entries[23].Vote = 1;
  ASSERT_TRUE(SaveVotes(folder_));
  std::vector<uint8_t> want = Votes23(0);
  want[0] = 10;
  want[22] = 1;
  EXPECT_EQ(ReadFileBytes(path()), want);
  FillCatalogue();
  LoadVotes(folder_);
  EXPECT_EQ(Entries[1].Vote, 10);
  EXPECT_EQ(Entries[23].Vote, 1);
  EXPECT_EQ(Entries[2].Vote, 0);
}

TEST_F(VotesFile, FilesThatRestoreNothing) {
  struct Case { const char* what; std::vector<uint8_t> bytes; };
  std::vector<uint8_t> above = Votes23(5);
  above[11] = 11;
  const Case cases[] = {{"short", std::vector<uint8_t>(22, 3)}, {"byte above 10", above},
                        {"empty", {}}};
  for (const Case& c : cases) {
    FillCatalogue();
    ASSERT_TRUE(WriteFileBytes(path(), c.bytes));
    LoadVotes(folder_);
    for (int n = 1; n <= kEntryCount; ++n) EXPECT_EQ(Entries[n].Vote, 0) << c.what;
    EXPECT_EQ(ReadFileBytes(path()), c.bytes) << c.what << ": file left untouched";
  }
  std::remove(path().c_str());
  LoadVotes(folder_);  // missing file
  EXPECT_EQ(Entries[1].Vote, 0);
}

TEST_F(VotesFile, LongFileReadsFirst23AndIsRewrittenAs23) {
  std::vector<uint8_t> bytes = Votes23(4);
  bytes.push_back(99);
  bytes.push_back(7);
  ASSERT_TRUE(WriteFileBytes(path(), bytes));
  LoadVotes(folder_);
  EXPECT_EQ(Entries[1].Vote, 4);
  EXPECT_EQ(Entries[23].Vote, 4);
  ASSERT_TRUE(SaveVotes(folder_));
  EXPECT_EQ(ReadFileBytes(path()), Votes23(4));
}

TEST_F(VotesFile, AllVotesWithdrawnDeletesTheFile) {
  Entries[5].Vote = 6;
  ASSERT_TRUE(SaveVotes(folder_));
  ASSERT_TRUE(exists());
  Entries[5].Vote = 0;
  EXPECT_TRUE(SaveVotes(folder_));
  EXPECT_FALSE(exists());
  EXPECT_TRUE(SaveVotes(folder_)) << "a missing file is no error";
}

TEST_F(VotesFile, FailedWriteKeepsTheOldFile) {
  Entries[2].Vote = 9;
  ASSERT_TRUE(SaveVotes(folder_));
  std::vector<uint8_t> before = ReadFileBytes(path());
  // The temporary file cannot be created while a folder sits at its name.
  std::string tmp = path() + ".tmp";
  ASSERT_EQ(MKDIR(tmp.c_str()), 0);
  Entries[2].Vote = 3;
  EXPECT_FALSE(SaveVotes(folder_));
  EXPECT_EQ(ReadFileBytes(path()), before);
  rmdir(tmp.c_str());
}

TEST(VoteCode, EntryOneVotedTenGivesKAndTwentyTwoAs) {
  FillCatalogue();
  Entries[1].Vote = 10;
  EXPECT_EQ(VoteCode(), "k" + std::string(22, 'a'));
  EXPECT_EQ(VotePageAddress(), std::string("http://") + kVoteServerHost +
                                   "/compos/tonvalo/votesystem/index.php?votecode=k" +
                                   std::string(22, 'a'));
  for (int n = 1; n <= kEntryCount; ++n) Entries[n].Vote = (n % 10) + 1;
  std::string code = VoteCode();
  ASSERT_EQ(code.size(), 23u);
  for (int n = 1; n <= kEntryCount; ++n) EXPECT_EQ(code[n - 1], 'a' + (n % 10) + 1);
}

// Plays the user's part in the close questions from a script of answers.
class ScriptedQuestions : public TCloseQuestions {
 public:
  ScriptedQuestions(TCloseAnswer first, TCloseAnswer second) : first_(first), second_(second) {}
  TCloseAnswer AskYesNo(const char* text) override {
    asked.push_back(text);
    return first_;
  }
  TCloseAnswer AskYesNoCancel(const char* text) override {
    asked.push_back(text);
    return second_;
  }
  void OpenVotePage(const std::string& address) override { opened.push_back(address); }
  std::vector<std::string> asked, opened;

 private:
  TCloseAnswer first_, second_;
};

TEST(CloseQuery, DecisionTable) {
  using A = TCloseAnswer;
  enum Votes { kNone, kSome, kAll };
  struct Case { Votes votes; A first, second; bool can_close; int questions; bool opened; };
  const Case cases[] = {
      {kNone, A::Yes, A::Yes, true, 0, false},
      {kSome, A::No, A::Yes, false, 1, false},
      {kSome, A::Yes, A::Yes, true, 2, true},
      {kSome, A::Yes, A::No, true, 2, false},
      {kSome, A::Yes, A::Cancel, false, 2, false},
      {kAll, A::No, A::Yes, true, 1, true},
      {kAll, A::No, A::No, true, 1, false},
      {kAll, A::No, A::Cancel, false, 1, false},
  };
  for (const Case& c : cases) {
    FillCatalogue();
    if (c.votes == kSome) Entries[4].Vote = 8;
    if (c.votes == kAll)
      for (int n = 1; n <= kEntryCount; ++n) Entries[n].Vote = 2;
    ScriptedQuestions ui(c.first, c.second);
    EXPECT_EQ(DecideCloseQuery(ui), c.can_close);
    ASSERT_EQ(static_cast<int>(ui.asked.size()), c.questions);
    if (c.votes == kSome) {
      EXPECT_EQ(ui.asked[0], kNotAllVotedQuestion);
    }
    if (c.votes == kAll || c.questions == 2) {
      EXPECT_EQ(ui.asked.back(), kSubmitQuestion);
    }
    EXPECT_EQ(ui.opened.size(), c.opened ? 1u : 0u);
    if (c.opened) {
      EXPECT_EQ(ui.opened[0], VotePageAddress());
    }
  }
}

}  // namespace
