/* The executable tunes' synthesizer: three tone voices (lead, bass, chord arpeggio), three
 * drums made by formula (kick, snare, hat), a lead echo, a soft limiter. No library maths, so
 * the programs stay small and every build renders the same way. */
#include "tunesynth.h"

#include <string.h>

#define ARP_SECONDS 0.04f   /* each chord tone of the arpeggio sounds this long */
#define RING_OUT_SECONDS 2


/* e^x for the small arguments of envelope coefficients: (1 + x/1024)^1024. */
static float fexp(float x) {
  float y = 1.0f + x / 1024.0f;
  int i;
  for (i = 0; i < 10; ++i) y *= y;
  return y;
}

/* Per-sample factor that lets a level fall to 1/e in `seconds`. */
static float decay_coef(float seconds) { return fexp(-1.0f / (seconds * TUNE_RATE)); }

/* sin(2 pi phase) for phase in cycles, accurate to about 0.1 %. */
static float fsin(float phase) {
  float x = phase - (float)(int)phase; /* 0..1 */
  float y;
  if (x < 0) x += 1.0f;
  x = x * 2.0f - 1.0f;                 /* -1..1 stands for -pi..pi */
  y = 4.0f * x * (1.0f - (x < 0 ? -x : x));
  y = 0.225f * (y * (y < 0 ? -y : y) - y) + y;
  return -y;
}

/* 2^(semitones/12) for |semitones| up to about 1 (vibrato). */
static float semitone_ratio(float semis) {
  return fexp(semis * 0.05776227f);
}

/* Frequency of a MIDI note number (69 = A 440 Hz). */
static float note_freq(int note) {
  static const float kOctave4[12] = {261.626f, 277.183f, 293.665f, 311.127f, 329.628f, 349.228f,
                                     369.994f, 391.995f, 415.305f, 440.000f, 466.164f, 493.883f};
  int octave = note / 12 - 5;
  float f = kOctave4[note % 12];
  while (octave > 0) { f *= 2.0f; --octave; }
  while (octave < 0) { f *= 0.5f; ++octave; }
  return f;
}

/* "A-4", "C#5", "Bb3" -> MIDI note, or -1. */
static int parse_note(const char* t) {
  static const int kPitch[7] = {9, 11, 0, 2, 4, 5, 7}; /* A..G */
  int pc, oct;
  if (t[0] < 'A' || t[0] > 'G') return -1;
  pc = kPitch[t[0] - 'A'];
  if (t[1] == '#') ++pc;
  else if (t[1] == 'b') --pc;
  else if (t[1] != '-') return -1;
  if (t[2] < '0' || t[2] > '8') return -1;
  oct = t[2] - '0';
  return 12 * (oct + 1) + pc;
}

/* One chord token ("Am", "F#", "Bb", "E7", "Dm7") -> notes from its root in octave 4. Returns
 * the number of notes, 0 when the token is malformed. `len` is the token's length. */
static int parse_chord(const char* t, int len, int* notes) {
  static const int kPitch[7] = {9, 11, 0, 2, 4, 5, 7};
  int i = 1, root, minor = 0, seventh = 0, n = 3;
  if (!t || len < 1 || t[0] < 'A' || t[0] > 'G') return 0;
  root = 60 + kPitch[t[0] - 'A'];
  if (i < len && t[i] == '#') { ++root; ++i; }
  else if (i < len && t[i] == 'b') { --root; ++i; }
  if (i < len && t[i] == 'm') { minor = 1; ++i; }
  if (i < len && t[i] == '7') { seventh = 1; ++i; }
  if (i != len) return 0;
  notes[0] = root;
  notes[1] = root + (minor ? 3 : 4);
  notes[2] = root + 7;
  if (seventh) notes[n++] = root + 10;
  return n;
}

/* The chord token for 8-step slot `slot` (0..3) of a chord pattern; returns its length. */
static int chord_token(const char* s, int slot, const char** tok) {
  int i = 0;
  for (;;) {
    int len = 0;
    while (*s == ' ') ++s;
    if (!*s) return 0;
    while (s[len] && s[len] != ' ') ++len;
    if (i == slot) { *tok = s; return len; }
    s += len;
    ++i;
  }
}

static const char* part(const char* const* list, int count, int index) {
  return index == TUNE_NONE || index >= count ? 0 : list[index];
}

uint32_t tune_total_frames(const TuneSong* song) {
  uint32_t fps = (uint32_t)(TUNE_RATE * 60 / (song->bpm * 4));
  return (uint32_t)song->section_count * TUNE_STEPS * fps + RING_OUT_SECONDS * TUNE_RATE;
}

static int fail(char* why, const char* what, int index, int code) {
  if (why) {
    const char* digits = "0123456789";
    int n = 0;
    while (what[n] && n < 50) { why[n] = what[n]; ++n; }
    why[n++] = ' ';
    if (index >= 10) why[n++] = digits[(index / 10) % 10];
    why[n++] = digits[index % 10];
    why[n] = 0;
  }
  return code;
}

int tune_check(const TuneSong* song, char* why) {
  int i, s;
  if (song->bpm < 40 || song->bpm > 240) return fail(why, "tempo", 0, 1);
  for (i = 0; i < song->melody_count; ++i) {
    const char* m = song->melodies[i];
    if (strlen(m) != TUNE_STEPS * 4 - 1) return fail(why, "melody length", i, 2);
    for (s = 0; s < TUNE_STEPS; ++s) {
      const char* t = m + s * 4;
      if (s < TUNE_STEPS - 1 && t[3] != ' ') return fail(why, "melody blank", i, 3);
      if (memcmp(t, "...", 3) != 0 && memcmp(t, "---", 3) != 0 && parse_note(t) < 0)
        return fail(why, "melody note", i, 4);
    }
  }
  for (i = 0; i < song->bass_count; ++i) {
    const char* b = song->basses[i];
    if (strlen(b) != TUNE_STEPS || strspn(b, "R356O.-") != TUNE_STEPS)
      return fail(why, "bass", i, 5);
  }
  for (i = 0; i < song->drum_count; ++i) {
    const char* d = song->drums[i];
    if (strlen(d) != TUNE_STEPS || strspn(d, "kshoxS.") != TUNE_STEPS)
      return fail(why, "drums", i, 6);
  }
  for (i = 0; i < song->chord_count; ++i) {
    int notes[4];
    const char* tok = 0;
    for (s = 0; s < 4; ++s) {
      int len = chord_token(song->chords[i], s, &tok);
      if (!parse_chord(tok, len, notes)) return fail(why, "chord", i, 7);
    }
    if (chord_token(song->chords[i], 4, &tok)) return fail(why, "chord count", i, 8);
  }
  for (i = 0; i < song->section_count; ++i) {
    const TuneSection* x = &song->sections[i];
    if ((x->lead != TUNE_NONE && x->lead >= song->melody_count) ||
        (x->bass != TUNE_NONE && x->bass >= song->bass_count) ||
        (x->drums != TUNE_NONE && x->drums >= song->drum_count) ||
        (x->chords != TUNE_NONE && x->chords >= song->chord_count) ||
        ((x->bass != TUNE_NONE || x->arp) && x->chords == TUNE_NONE))
      return fail(why, "section", i, 9);
  }
  return 0;
}

void tune_start(TunePlayer* p, const TuneSong* song) {
  memset(p, 0, sizeof *p);
  p->song = song;
  p->frames_per_step = (uint32_t)(TUNE_RATE * 60 / (song->bpm * 4));
  p->total = tune_total_frames(song);
  p->noise = 0x1234567u;
  p->echo_len = (uint32_t)song->echo_steps * p->frames_per_step;
  if (p->echo_len >= TUNE_RATE) p->echo_len = TUNE_RATE - 1;
}

static void note_on(TuneVoice* v, int note, int glide) {
  v->target = note_freq(note);
  if (!glide || !v->gate) {
    v->freq = v->target;
    v->gate_time = 0;
    if (v->level < 0.3f) v->phase = 0;
  }
  v->gate = 1;
}

/* Starts the events of global step `step`. */
static void step_events(TunePlayer* p, uint32_t step) {
  const TuneSong* song = p->song;
  uint32_t section = step / TUNE_STEPS;
  int row = (int)(step % TUNE_STEPS);
  const TuneSection* x;
  const char* m;
  const char* b;
  const char* d;
  const char* c;
  if (section >= (uint32_t)song->section_count) {
    p->lead.gate = p->bass.gate = p->arp.gate = 0; /* ring out */
    return;
  }
  x = &song->sections[section];
  c = part(song->chords, song->chord_count, x->chords);
  if (c && row % 8 == 0) {
    const char* tok = 0;
    int len = chord_token(c, row / 8, &tok);
    p->chord_size = parse_chord(tok, len, p->chord_notes);
  }
  if (x->arp && c && p->chord_size) {
    if (row % 4 == 0) { p->arp.level = 1.0f; p->arp.gate = 1; p->arp.gate_time = 0; }
  } else {
    p->arp.gate = 0;
  }

  m = part(song->melodies, song->melody_count, x->lead);
  if (!m) {
    p->lead.gate = 0;
  } else {
    const char* t = m + row * 4;
    if (memcmp(t, "---", 3) == 0) p->lead.gate = 0;
    else if (memcmp(t, "...", 3) != 0) note_on(&p->lead, parse_note(t), 1);
  }

  b = part(song->basses, song->bass_count, x->bass);
  if (!b) {
    p->bass.gate = 0;
  } else if (p->chord_size) {
    int root = p->chord_notes[0] - 24; /* octave 2 */
    if (root > 43) root -= 12;
    switch (b[row]) {
      case 'R': note_on(&p->bass, root, 0); break;
      case '3': note_on(&p->bass, root + (p->chord_notes[1] - p->chord_notes[0]), 0); break;
      case '5': note_on(&p->bass, root + 7, 0); break;
      case '6': note_on(&p->bass, root + 9, 0); break;
      case 'O': note_on(&p->bass, root + 12, 0); break;
      case '-': p->bass.gate = 0; break;
      default: break;
    }
  }

  d = part(song->drums, song->drum_count, x->drums);
  if (d) {
    char h = d[row];
    if (h == 'k' || h == 'x') { p->kick_amp = 1.0f; p->kick_bend = 1.0f; p->kick_phase = 0; }
    if (h == 's' || h == 'S') { p->snare_amp = 1.0f; p->snare_tone = 1.0f; }
    if (h == 'h' || h == 'x' || h == 'S') { p->hat_amp = 0.8f; p->hat_decay = decay_coef(0.025f); }
    if (h == 'o') { p->hat_amp = 0.9f; p->hat_decay = decay_coef(0.16f); }
  }
}

static float noise(TunePlayer* p) {
  uint32_t x = p->noise;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  p->noise = x;
  return (float)(int32_t)x * (1.0f / 2147483648.0f);
}

static float limit(float x) {
  if (x > 1.0f) return 1.0f;
  if (x < -1.0f) return -1.0f;
  return x * (1.5f - 0.5f * x * x);
}

uint32_t tune_render(TunePlayer* p, int16_t* out, uint32_t frames) {
  const TuneSong* song = p->song;
  const float dt = 1.0f / TUNE_RATE;
  /* Envelope and glide coefficients, per sample. */
  const float lead_decay = decay_coef(0.35f), lead_release = decay_coef(0.09f);
  const float bass_decay = decay_coef(0.25f), bass_release = decay_coef(0.03f);
  const float arp_decay = decay_coef(0.12f), arp_release = decay_coef(0.05f);
  const float glide = 1.0f - decay_coef(0.015f);
  const float kick_decay = decay_coef(0.16f), kick_bend = decay_coef(0.035f);
  const float snare_decay = decay_coef(0.11f), snare_tone = decay_coef(0.04f);
  const float fade_from = (float)(p->total - TUNE_RATE / 2);
  uint32_t n = 0;
  while (n < frames && p->frame < p->total) {
    float lead = 0, bass = 0, arp = 0, drums = 0, hat = 0, l, r, echo = 0;
    if (p->frame == p->step * p->frames_per_step) step_events(p, p->step++);

    /* Lead: pulse with a slowly sweeping width (or a soft triangle blend), vibrato after the
     * note settles, glide between held notes. */
    {
      TuneVoice* v = &p->lead;
      float f, vib = 0;
      if (v->gate) {
        if (v->gate_time < 0.006f) v->level += (1.0f - v->level) * 0.02f;
        else v->level = 0.65f + (v->level - 0.65f) * lead_decay;
      } else {
        v->level *= lead_release;
      }
      v->freq += (v->target - v->freq) * glide;
      if (v->gate_time > 0.18f) {
        float depth = song->lead_vibrato * (v->gate_time < 0.5f ? (v->gate_time - 0.18f) / 0.32f : 1.0f);
        vib = depth * fsin(v->gate_time * 5.5f);
      }
      f = v->freq * semitone_ratio(vib);
      v->phase += f * dt;
      if (v->phase >= 1.0f) v->phase -= 1.0f;
      v->gate_time += dt;
      p->lfo += 0.6f * dt;
      if (p->lfo >= 1.0f) p->lfo -= 1.0f;
      if (v->level > 0.0001f) {
        if (song->lead_wave == 0) {
          float duty = 0.3f + 0.18f * fsin(p->lfo);
          lead = v->phase < duty ? 1.0f : -1.0f;
        } else {
          float tri = v->phase < 0.5f ? 4.0f * v->phase - 1.0f : 3.0f - 4.0f * v->phase;
          lead = 0.8f * tri + 0.25f * (v->phase < 0.5f ? 1.0f : -1.0f);
        }
        lead *= v->level * 0.2f;
      }
    }

    /* Bass: triangle with a little square on top, plucked. */
    {
      TuneVoice* v = &p->bass;
      if (v->gate) {
        if (v->gate_time < 0.004f) v->level += (1.0f - v->level) * 0.05f;
        else v->level = 0.55f + (v->level - 0.55f) * bass_decay;
      } else {
        v->level *= bass_release;
      }
      v->phase += v->freq * dt;
      if (v->phase >= 1.0f) v->phase -= 1.0f;
      v->gate_time += dt;
      if (v->level > 0.0001f) {
        float tri = v->phase < 0.5f ? 4.0f * v->phase - 1.0f : 3.0f - 4.0f * v->phase;
        bass = (0.8f * tri + 0.2f * (v->phase < 0.5f ? 1.0f : -1.0f)) * v->level * 0.3f;
      }
    }

    /* Arpeggio: the chord's tones in turn, a thin pulse, accented on each beat. */
    {
      TuneVoice* v = &p->arp;
      if (v->gate) v->level = 0.45f + (v->level - 0.45f) * arp_decay;
      else v->level *= arp_release;
      if (v->level > 0.0001f && p->chord_size) {
        int k = (int)(v->gate_time / ARP_SECONDS) % p->chord_size;
        v->phase += note_freq(p->chord_notes[k] + 12) * dt;
        if (v->phase >= 1.0f) v->phase -= 1.0f;
        arp = (v->phase < 0.125f ? 1.0f : -0.14f) * v->level * 0.07f;
      }
      v->gate_time += dt;
    }

    /* Drums. */
    if (p->kick_amp > 0.0005f) {
      p->kick_phase += (48.0f + 120.0f * p->kick_bend) * dt;
      drums += fsin(p->kick_phase) * p->kick_amp * 0.55f;
      p->kick_amp *= kick_decay;
      p->kick_bend *= kick_bend;
    }
    if (p->snare_amp > 0.0005f) {
      p->snare_phase += 190.0f * dt;
      drums += (noise(p) * p->snare_amp * 0.22f + fsin(p->snare_phase) * p->snare_tone * 0.2f);
      p->snare_amp *= snare_decay;
      p->snare_tone *= snare_tone;
    }
    if (p->hat_amp > 0.0005f) {
      float nz = noise(p);
      hat = (nz - p->hat_prev) * 0.5f * p->hat_amp * 0.09f;
      p->hat_prev = nz;
      p->hat_amp *= p->hat_decay;
    }

    /* Lead echo, fed back once more at a third of its level. */
    if (p->echo_len) {
      uint32_t at = p->echo_pos;
      uint32_t from = (at + TUNE_RATE - p->echo_len) % TUNE_RATE;
      echo = p->echo[from];
      p->echo[at] = lead + echo * 0.33f;
      p->echo_pos = (at + 1) % TUNE_RATE;
    }

    l = lead * 0.85f + echo * 0.45f + bass + arp * 1.3f + drums + hat * 0.7f;
    r = lead + echo * 0.2f + bass + arp * 0.7f + drums + hat;
    {
      float g = 0.8f; /* headroom for the limiter; the last half second fades out */
      if ((float)p->frame > fade_from) g *= ((float)p->total - (float)p->frame) / (TUNE_RATE / 2);
      l *= g;
      r *= g;
    }
    out[2 * n] = (int16_t)(limit(l) * 32000.0f);
    out[2 * n + 1] = (int16_t)(limit(r) * 32000.0f);
    ++p->frame;
    ++n;
  }
  return n;
}
