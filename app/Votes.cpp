#include "app/Votes.h"

#include "app/Data.h"
#include "common/atomic_file.h"

void LoadVotes(const std::string& folder) {
  std::string bytes;
  if (!pp::ReadFilePrefix(folder + kVotesFileName, kVotesFileSize, bytes)) return;
  if (bytes.size() != static_cast<size_t>(kVotesFileSize)) return;
  for (unsigned char b : bytes)
    if (b > 10) return;
  for (int k = 0; k < kVotesFileSize; ++k)
    Entries[k + 1].Vote = static_cast<unsigned char>(bytes[k]);
}

bool SaveVotes(const std::string& folder) {
  const std::string path = folder + kVotesFileName;
  if (!AnyVote()) return pp::DeleteFileIfPresent(path);
  unsigned char bytes[kVotesFileSize];
  for (int k = 0; k < kVotesFileSize; ++k) bytes[k] = static_cast<unsigned char>(Entries[k + 1].Vote);
  return pp::WriteFileAtomically(path, bytes, sizeof bytes);
}

std::string VoteCode() {
  std::string code;
  for (int n = 1; n <= kEntryCount; ++n) code += static_cast<char>(97 + Entries[n].Vote);
  return code;
}

std::string VotePageAddress() {
  return std::string("http://") + kVoteServerHost + kVotePagePath + "?votecode=" + VoteCode();
}

bool AnyVote() {
  for (int n = 1; n <= kEntryCount; ++n)
    if (Entries[n].Vote != 0) return true;
  return false;
}

bool AllVoted() {
  for (int n = 1; n <= kEntryCount; ++n)
    if (Entries[n].Vote == 0) return false;
  return true;
}

bool DecideCloseQuery(TCloseQuestions& ui) {
  if (!AnyVote()) return true;
  if (!AllVoted() && ui.AskYesNo(kNotAllVotedQuestion) != TCloseAnswer::Yes) return false;
  switch (ui.AskYesNoCancel(kSubmitQuestion)) {
    case TCloseAnswer::Yes:
      ui.OpenVotePage(VotePageAddress());
      return true;
    case TCloseAnswer::No:
      return true;
    default:
      return false;
  }
}
