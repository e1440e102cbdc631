// The catalogue of the pack: the event's compos and the entries that can be played and voted
// on, built into the program. Entries are addressed 1..23; the play list, the votes file and
// the vote code use the 0-based position p = entry - 1.
#pragma once

#include <cstdint>
#include <string>

struct TCompo {
  std::string Title;
};

struct TEntry {
  int32_t Compo = 0;
  std::string Title;
  std::string Author;
  std::string FileName;  // "<compo folder>\<entry folder>\<file>.<type>", relative to data\ .
  int32_t Length = -1;   // fixed playing time in ms, or -1 when the plug-in tells the length
  int32_t Vote = 0;      // 0 = no vote, 1..10
};

constexpr int kCompoCount = 10;   // Compos[0..9]
constexpr int kEntryCount = 23;   // Entries[1..23]

extern TCompo Compos[kCompoCount];
extern TEntry Entries[kEntryCount + 1];  // index 0 unused

void SetCompo(int Index, const std::string& Title);
void SetEntry(int Index, int32_t Compo, const std::string& Title, const std::string& Author,
              const std::string& FileName, int32_t Length);
void FillCatalogue();

// The fixed title-source rule: for these entries the title shown while playing is always the
// catalogue's; for the others it is the plug-in's, falling back to the catalogue's when blank.
bool EntryAlwaysShowsCatalogueTitle(int entry);

// The compo folder of an entry: the part of FileName before the first backslash.
std::string EntryCompoFolder(int entry);

// One line of the pack's listing, the single place the demo pack's content is named. Content
// generators (tools/, pack/) read it to put each file at its catalogue path.
struct TPackListing {
  int Entry;
  int32_t Compo;
  const char* Title;
  const char* Author;
  const char* FileName;
  int32_t Length;
};
extern const TPackListing PackListing[kEntryCount];
