#include "app/Data.h"

TCompo Compos[kCompoCount];
TEntry Entries[kEntryCount + 1];

namespace {

const char* const kCompoTitles[kCompoCount] = {
    "1 kb Chip Tune Compo",
    "4 kb executable Koboldo Chip Tune Compo",
    "32 kb Chip Tune Compo",
    "32 kb executable Chip Tune Compo",
    "64 kb Remake Chip Tune Compo",
    "100 kb Chip Tune Compo",
    "Z0RBA Chip Tune Compo",
    "ZelmMiniTracker Chip Tune Compo (emulated Adlib)",
    "ZX-Spectrum Chip Tune Compo (AY/YM)",
    "NES Chip Tune Compo",
};

}  // namespace

// Our demo pack. Titles and authors are invented for it; the file types, compos and fixed
// lengths are the catalogue's own.
const TPackListing PackListing[kEntryCount] = {
    {1, 2, "Glass Harbour", "Mirelle Voss", "32k\\glass_harbour\\glass_harbour.xm", -1},
    {2, 2, "Tin Orchard", "Kaspar Lunde", "32k\\tin_orchard\\tin_orchard.xm", -1},
    {3, 2, "Static Bloom", "Noor Halvard", "32k\\static_bloom\\static_bloom.xm", -1},
    {4, 2, "Little Pulse Engine", "Teo Arrenius", "32k\\pulse_engine\\pulse_engine.it", -1},
    {5, 3, "Firebird", "Ilka Sarrow", "32k_exe\\firebird\\firebird.exe", 215000},
    {6, 3, "Lantern Walk", "Odo Pellinen", "32k_exe\\lantern_walk\\lantern.exe", 160000},
    {7, 4, "Copper Tide (remake)", "Vesna Kurol", "64k_remake\\copper_tide\\copper_tide.it", -1},
    {8, 4, "Night Ferry (remake)", "Juno Tarkka", "64k_remake\\night_ferry\\night_ferry.it", -1},
    {9, 4, "Pixel Meadow (remake)", "Brann Okoye", "64k_remake\\pixel_meadow\\meadow.xm", -1},
    {10, 4, "Saltwind (remake)", "Mirelle Voss", "64k_remake\\saltwind\\saltwind.it", -1},
    {11, 4, "Kite Over Rooftops (remake)", "Lio Santera", "64k_remake\\kite\\kite.xm", -1},
    {12, 5, "Aurora Stairs", "Rune Havik", "100k\\aurora_stairs\\aurora_stairs.xm", -1},
    {13, 5, "Clockwork Lullaby", "Ottla Brisk", "100k\\clockwork\\lullaby.zlt", -1},
    {14, 5, "Fathom", "Senna Quill", "100k\\fathom\\fathom.it", -1},
    {15, 5, "Neon Tram", "Kaspar Lunde", "100k\\neon_tram\\neon_tram.xm", -1},
    {16, 5, "Birch and Battery", "Pim Oskarsen", "100k\\birch_battery\\birch.it", -1},
    {17, 6, "Sawtooth Sunrise", "Ada Virtanova", "z0rba\\sawtooth_sunrise\\sunrise.z0rba", 54000},
    {18, 8, "Beeper Garden", "Tomas Kell", "ay\\beeper_garden\\beeper_garden.ayx", -1},
    {19, 8, "Envelope Waltz", "Hedda Rinn", "ay\\envelope_waltz\\waltz.ayx", -1},
    {20, 8, "Three Square Voices", "Iso Marjala", "ay\\three_squares\\squares.ayx", -1},
    {21, 9, "Cartridge Dawn", "Lumi Ferren", "nsf\\cartridge_dawn\\dawn.nsf", 120000},
    {22, 9, "Pulse Width Parade", "Arvo Nistel", "nsf\\pulse_parade\\parade.nsf", 150000},
    {23, 9, "Triangle Tea", "Mae Corvin", "nsf\\triangle_tea\\tea.nsf", 97000},
};

void SetCompo(int Index, const std::string& Title) { Compos[Index].Title = Title; }

void SetEntry(int Index, int32_t Compo, const std::string& Title, const std::string& Author,
              const std::string& FileName, int32_t Length) {
  TEntry& e = Entries[Index];
  e.Compo = Compo;
  e.Title = Title;
  e.Author = Author;
  e.FileName = FileName;
  e.Length = Length;
  e.Vote = 0;
}

void FillCatalogue() {
  for (int i = 0; i < kCompoCount; ++i) SetCompo(i, kCompoTitles[i]);
  for (const TPackListing& l : PackListing)
    SetEntry(l.Entry, l.Compo, l.Title, l.Author, l.FileName, l.Length);
}

bool EntryAlwaysShowsCatalogueTitle(int entry) {
  return entry == 5 || entry == 6 || (entry >= 18 && entry <= 20);
}

std::string EntryCompoFolder(int entry) {
  const std::string& f = Entries[entry].FileName;
  return f.substr(0, f.find('\\'));
}
