/* "Lantern Walk": F major, 100 beats a minute, a soft lead over a walking bass. */
#include "tunesynth.h"

static const char* const kMelodies[] = {
    /* 0 A1: F | Dm */
    "C-5 ... ... ... A-4 ... F-4 ... A-4 ... C-5 ... ... ... D-5 ... "
    "D-5 ... ... ... A-4 ... ... ... F-4 ... ... ... A-4 ... ... ...",
    /* 1 A2: Bb | C */
    "D-5 ... ... ... F-5 ... ... ... D-5 ... ... ... Bb4 ... ... ... "
    "C-5 ... ... ... E-5 ... ... ... G-5 ... ... ... E-5 ... ... ...",
    /* 2 A3: F | Am */
    "F-5 ... ... ... E-5 ... C-5 ... A-4 ... ... ... C-5 ... E-5 ... "
    "E-5 ... ... ... C-5 ... ... ... A-4 ... ... ... ... ... --- ...",
    /* 3 A4: Bb C | F */
    "D-5 ... C-5 ... Bb4 ... D-5 ... C-5 ... ... ... E-5 ... G-5 ... "
    "F-5 ... ... ... ... ... ... ... ... ... ... ... --- ... ... ...",
    /* 4 B1: Dm | Bb */
    "A-5 ... ... ... F-5 ... D-5 ... F-5 ... A-5 ... ... ... G-5 ... "
    "F-5 ... ... ... D-5 ... ... ... Bb4 ... ... ... D-5 ... F-5 ...",
    /* 5 B2: F | C */
    "A-5 ... ... ... G-5 ... F-5 ... C-5 ... ... ... F-5 ... ... ... "
    "G-5 ... ... ... E-5 ... ... ... C-5 ... ... ... ... ... --- ...",
    /* 6 B3: Dm | Gm */
    "F-5 ... E-5 ... D-5 ... A-4 ... D-5 ... F-5 ... A-5 ... ... ... "
    "G-5 ... ... ... Bb5 ... ... ... G-5 ... D-5 ... Bb4 ... ... ...",
    /* 7 B4: Bb | C */
    "F-5 ... ... ... D-5 ... Bb4 ... D-5 ... ... ... F-5 ... ... ... "
    "E-5 ... ... ... G-5 ... ... ... C-6 ... ... ... Bb5 ... G-5 ...",
    /* 8 ending: F */
    "A-4 ... C-5 ... F-5 ... ... ... A-5 ... ... ... ... ... ... ... "
    "F-5 ... ... ... ... ... ... ... ... ... ... ... ... ... --- ...",
};

static const char* const kBasses[] = {
    "R.......5.......R.......5.......", /* 0 half notes */
    "R...3...5...3...R...3...5...O...", /* 1 walking */
    "R...5...6...5...R...5...3...5...", /* 2 walking, other shape */
    "R...............R...............", /* 3 held, for the ending */
};

static const char* const kDrums[] = {
    "....h.......h.......h.......h.h.", /* 0 light hats */
    "k...h...s...h.h.k...h.k.s...h...", /* 1 walking beat */
    "k...h...s...h.h.k...h.k.s.s.s.ss", /* 2 fill */
    "k...............................", /* 3 last hit */
};

static const char* const kChords[] = {
    "F F Dm Dm",   /* 0 */
    "Bb Bb C C",   /* 1 */
    "F F Am Am",   /* 2 */
    "Bb C F F",    /* 3 */
    "Dm Dm Bb Bb", /* 4 */
    "F F C C",     /* 5 */
    "Dm Dm Gm Gm", /* 6 */
    "Bb Bb C7 C7", /* 7 */
    "F F F F",     /* 8 */
};

#define N TUNE_NONE
static const TuneSection kSections[] = {
    /* intro */
    {N, 0, 0, 0, 1}, {N, 0, 0, 1, 1},
    /* A */
    {0, 1, 1, 0, 1}, {1, 1, 1, 1, 1}, {2, 2, 1, 2, 1}, {3, 1, 2, 3, 1},
    /* B */
    {4, 1, 1, 4, 1}, {5, 2, 1, 5, 1}, {6, 1, 1, 6, 1}, {7, 2, 2, 7, 1},
    /* A once more, quieter drums, then the ending */
    {0, 1, 0, 0, 1}, {1, 1, 0, 1, 1}, {2, 2, 1, 2, 1}, {3, 1, 1, 3, 1},
    {8, 3, 3, 8, 0},
};
#undef N

const TuneSong kTuneLantern = {
    "Lantern Walk",
    "Odo Pellinen",
    "32 kb executable Chip Tune Compo",
    "lantern.exe",
    100,
    1,
    0.25f,
    6,
    kMelodies, sizeof kMelodies / sizeof kMelodies[0],
    kBasses, sizeof kBasses / sizeof kBasses[0],
    kDrums, sizeof kDrums / sizeof kDrums[0],
    kChords, sizeof kChords / sizeof kChords[0],
    kSections, sizeof kSections / sizeof kSections[0],
};
