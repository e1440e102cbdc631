/* "Firebird": A minor, 140 beats a minute, a driving pulse lead with echo. */
#include "tunesynth.h"

static const char* const kMelodies[] = {
    /* 0 A1: Am | F */
    "E-5 ... ... ... A-4 ... C-5 ... E-5 ... D-5 ... C-5 ... B-4 ... "
    "C-5 ... ... ... A-4 ... ... ... F-4 ... A-4 ... C-5 ... ... ---",
    /* 1 A2: C | G */
    "G-5 ... ... ... E-5 ... C-5 ... G-4 ... C-5 ... E-5 ... G-5 ... "
    "D-5 ... ... ... B-4 ... G-4 ... B-4 ... D-5 ... G-5 ... F-5 ...",
    /* 2 A3: Am | F */
    "E-5 ... A-5 ... G-5 ... E-5 ... D-5 ... C-5 ... D-5 ... E-5 ... "
    "F-5 ... ... ... E-5 ... C-5 ... A-4 ... ... ... C-5 ... F-5 ...",
    /* 3 A4: Dm | E */
    "F-5 ... E-5 ... D-5 ... ... ... A-4 ... D-5 ... F-5 ... A-5 ... "
    "G#5 ... ... ... E-5 ... ... ... B-4 ... ... ... G#4 ... --- ...",
    /* 4 B1: F | G */
    "A-5 ... ... ... ... ... G-5 ... F-5 ... ... ... C-5 ... ... ... "
    "D-5 ... ... ... G-5 ... ... ... B-5 ... ... ... A-5 ... G-5 ...",
    /* 5 B2: Em | Am */
    "G-5 ... ... ... E-5 ... ... ... B-4 ... E-5 ... G-5 ... B-5 ... "
    "A-5 ... ... ... ... ... ... ... E-5 ... C-5 ... A-4 ... ... ...",
    /* 6 B3: F | G */
    "A-5 ... C-6 ... A-5 ... F-5 ... C-5 ... F-5 ... A-5 ... ... ... "
    "B-5 ... D-6 ... B-5 ... G-5 ... D-5 ... G-5 ... B-5 ... ... ...",
    /* 7 B4: E */
    "G#5 ... ... ... ... ... ... ... E-5 ... F-5 ... G#5 ... B-5 ... "
    "E-6 ... ... ... ... ... ... ... ... ... ... ... --- ... ... ...",
    /* 8 ending: Dm E | Am */
    "F-5 ... ... ... D-5 ... ... ... E-5 ... ... ... G#4 ... B-4 ... "
    "A-4 ... ... ... ... ... ... ... ... ... ... ... ... ... --- ...",
    /* 9 breakdown call: Am | F, sparse */
    "A-5 ... --- ... ... ... E-5 ... --- ... ... ... C-6 ... --- ... "
    "... ... A-5 ... --- ... ... ... F-5 ... --- ... ... ... ... ...",
};

static const char* const kBasses[] = {
    "R.-.R.-.R.-.O.R.R.-.R.-.R.-.O.5.", /* 0 pumping eighths */
    "R.RRO.R.5.R.O.R.R.RRO.R.5.R.O.5.", /* 1 busier */
    "R.......R.......R.......R...5...", /* 2 held, for the breakdown */
};

static const char* const kDrums[] = {
    "h.h.h.h.h.h.h.h.h.h.h.h.h.h.h.o.", /* 0 hats only */
    "x.h.S.h.x.x.S.h.x.h.S.h.x.x.S.ho", /* 1 main beat */
    "x.h.S.h.x.h.S.h.x.h.S.h.s.s.ssss", /* 2 fill */
    "k.......k.......k.......k...k.k.", /* 3 breakdown */
    "x.h.S.h.x.x.S.h.k...............", /* 4 last hit */
};

static const char* const kChords[] = {
    "Am Am F F",   /* 0 */
    "C C G G",     /* 1 */
    "Dm Dm E E",   /* 2 */
    "F F G G",     /* 3 */
    "Em Em Am Am", /* 4 */
    "E E E7 E7",   /* 5 */
    "Dm E Am Am",  /* 6 */
};

#define N TUNE_NONE
static const TuneSection kSections[] = {
    /* intro */
    {N, 0, 0, 0, 1}, {N, 0, 0, 1, 1}, {N, 0, 1, 0, 1}, {N, 0, 2, 2, 1},
    /* A */
    {0, 0, 1, 0, 1}, {1, 0, 1, 1, 1}, {2, 1, 1, 0, 1}, {3, 1, 2, 2, 1},
    /* B */
    {4, 1, 1, 3, 1}, {5, 1, 1, 4, 1}, {6, 1, 1, 3, 1}, {7, 1, 2, 5, 1},
    /* breakdown */
    {9, 2, 3, 0, 1}, {N, 2, 3, 1, 1},
    /* A again */
    {0, 1, 1, 0, 1}, {1, 1, 1, 1, 1}, {2, 1, 1, 0, 1}, {3, 1, 2, 2, 1},
    /* B again, then the ending */
    {4, 1, 1, 3, 1}, {5, 1, 1, 4, 1}, {6, 1, 1, 3, 1}, {7, 1, 2, 5, 1},
    {0, 0, 1, 0, 1}, {8, 0, 4, 6, 0},
};
#undef N

const TuneSong kTuneFirebird = {
    "Firebird",
    "Ilka Sarrow",
    "32 kb executable Chip Tune Compo",
    "firebird.exe",
    140,
    0,
    0.35f,
    3,
    kMelodies, sizeof kMelodies / sizeof kMelodies[0],
    kBasses, sizeof kBasses / sizeof kBasses[0],
    kDrums, sizeof kDrums / sizeof kDrums[0],
    kChords, sizeof kChords / sizeof kChords[0],
    kSections, sizeof kSections / sizeof kSections[0],
};
