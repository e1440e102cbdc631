/* A small chip-music synthesizer and sequencer for the pack's executable tunes. Portable C
 * (no platform headers): the tunes' Win32 shells feed its output to waveOut, the native tests
 * render it directly. Output is 44.1 kHz 16-bit stereo, interleaved left/right.
 *
 * A song is a list of sections; each section names one 32-step pattern per part: lead melody,
 * bass rhythm, drums and chords (the bass and the arpeggio take their notes from the chords).
 * Patterns are texts, so the songs read like tracker rows:
 *   melody: one token per step, "A-4" / "C#5" / "Bb3" a note, "..." hold, "---" release;
 *   bass:   one character per step, R root, 3 third, 5 fifth, 6 sixth, O octave, '.' hold,
 *           '-' release (pitches from the chord sounding at that step);
 *   drums:  one character per step, k kick, s snare, h closed hat, o open hat, x kick + hat,
 *           S snare + hat, '.' nothing;
 *   chords: four tokens separated by blanks, one per eight steps: "Am", "F", "Bb", "E7", ... */
#ifndef TUNESYNTH_H
#define TUNESYNTH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TUNE_RATE 44100
#define TUNE_STEPS 32      /* steps per pattern */
#define TUNE_NONE 255      /* no pattern for this part in a section */

typedef struct TuneSection {
  uint8_t lead, bass, drums, chords; /* pattern indices or TUNE_NONE */
  uint8_t arp;                       /* 1: the chord arpeggio plays in this section */
} TuneSection;

typedef struct TuneSong {
  const char* title;
  const char* author;
  const char* compo;
  const char* file_name;    /* the program's file name in the pack, e.g. "firebird.exe" */
  int bpm;                  /* four steps to the beat */
  int lead_wave;            /* 0 pulse (duty sweeps), 1 soft triangle-pulse blend */
  float lead_vibrato;       /* depth in semitones */
  int echo_steps;           /* lead echo delay in steps, 0 for none */
  const char* const* melodies;
  int melody_count;
  const char* const* basses;
  int bass_count;
  const char* const* drums;
  int drum_count;
  const char* const* chords;
  int chord_count;
  const TuneSection* sections;
  int section_count;
} TuneSong;

extern const TuneSong kTuneFirebird;
extern const TuneSong kTuneLantern;

/* Frames in the whole rendering: every section plus a ring-out of two seconds. */
uint32_t tune_total_frames(const TuneSong* song);

/* Checks the song's texts; returns 0 when every pattern is well formed, else a non-zero code
 * and writes a short description of the first fault into `why` (64 bytes) when given. */
int tune_check(const TuneSong* song, char* why);

/* Rendering state; plain data of about 180 KB (the echo line): keep it static or on the heap. */
typedef struct TuneVoice {
  float phase, freq, target; /* phase in cycles 0..1, frequencies in Hz */
  float level;               /* envelope, 0..1 */
  float gate_time;           /* seconds since the note started */
  int gate;                  /* 1 while the note is held */
} TuneVoice;

typedef struct TunePlayer {
  const TuneSong* song;
  uint32_t frame, total;     /* frames rendered, frames in all */
  uint32_t frames_per_step;
  uint32_t step;             /* global step the next event falls on */
  TuneVoice lead, bass, arp;
  int chord_notes[4], chord_size;
  float lfo;                 /* slow sweep of the lead's pulse width, cycles */
  float kick_amp, kick_bend, kick_phase;
  float snare_amp, snare_tone, snare_phase;
  float hat_amp, hat_decay, hat_prev;
  uint32_t noise;
  float echo[TUNE_RATE];     /* lead echo line, up to one second */
  uint32_t echo_pos, echo_len;
} TunePlayer;

void tune_start(TunePlayer* p, const TuneSong* song);
/* Renders up to `frames` stereo frames into `out`; returns the frames written, 0 at the end. */
uint32_t tune_render(TunePlayer* p, int16_t* out, uint32_t frames);

#ifdef __cplusplus
}
#endif

#endif
