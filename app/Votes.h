// Votes between runs (votes.dat beside the program) and their hand-over to the organisers'
// vote page through the vote code. Portable: the window's questions and the browser are
// reached through TCloseQuestions, which the main window implements with message boxes and
// ShellExecuteA.
#pragma once

#include <string>

// Host of the organisers' vote web server. A reserved example domain until the event names
// its server; scheme, path and query key are fixed below.
constexpr const char* kVoteServerHost = "vote.tonvalo.example";
constexpr const char* kVotePagePath = "/compos/tonvalo/votesystem/index.php";
constexpr const char* kVotesFileName = "votes.dat";
constexpr int kVotesFileSize = 23;

constexpr const char* kNotAllVotedQuestion = "You've not voted to all entries! Sure to continue?";
constexpr const char* kSubmitQuestion = "Do you want to submit your votes now?";

// `folder` is the program's folder with its trailing separator.
void LoadVotes(const std::string& folder);
// Writes the 23 votes (atomically) or deletes the file when no entry has a vote.
// Returns false when the file could not be written or deleted; no message either way.
bool SaveVotes(const std::string& folder);

// 23 lower-case letters, 'a' + Vote, in catalogue order.
std::string VoteCode();
// "http://<host>/compos/tonvalo/votesystem/index.php?votecode=<code>"
std::string VotePageAddress();

bool AnyVote();
bool AllVoted();

enum class TCloseAnswer { Yes, No, Cancel };

// What closing the window needs from the user interface.
class TCloseQuestions {
 public:
  virtual ~TCloseQuestions() = default;
  virtual TCloseAnswer AskYesNo(const char* text) = 0;
  virtual TCloseAnswer AskYesNoCancel(const char* text) = 0;  // Cancel also when dismissed
  virtual void OpenVotePage(const std::string& address) = 0;
};

// The close decision: asks about missing votes and about submitting, may open the vote page.
// Returns CanClose.
bool DecideCloseQuery(TCloseQuestions& ui);
