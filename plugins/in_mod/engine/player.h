// The song player: sequencer and mixer over one Song. Portable; the plug-in's decode thread
// is its only caller while playing (GetFileInfo uses a player of its own).
// Output: 44,100 Hz, 16-bit signed, interleaved stereo, blocks of 576 frames (2,304 bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugins/in_mod/engine/song.h"

namespace inmod {

constexpr int kRate = 44100;
constexpr int kBlockFrames = 576;
constexpr int kBlockBytes = kBlockFrames * 4;

struct Voice;
struct Channel;

class Player {
 public:
  Player();
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Drops the song; the player then renders silence and reports the song as ended.
  void Clear();
  // Parses a module of any supported format; false leaves an empty song.
  bool Load(const uint8_t* data, size_t size);
  // Takes a song a loader has filled (for a caller that picked the loader itself); false
  // leaves an empty song when it has no format.
  bool LoadSong(Song song);
  bool LoadFile(const char* path);
  // Why the last Load or LoadFile failed (empty after a success), for the user to read.
  const std::string& LoadError() const { return load_error_; }
  bool HasSong() const { return song_.format != Format::kNone; }
  const Song& GetSong() const { return song_; }

  // Song position, speeds and channel state back to the start.
  void Rewind();
  // Whole song in ms (computed on load by playing it through without mixing).
  int LengthMs() const { return length_ms_; }
  const std::string& Title() const { return song_.title; }

  // Loop counters: -1 repeats the song for ever, 0 plays it once then raises SongEnded,
  // n > 0 repeats it n more times. Both counters (requested and remaining) are set.
  void SetLoopCounters(int n) { repeat_count_ = n; repeats_left_ = n; }
  int LoopCounter() const { return repeats_left_; }
  bool SongEnded() const { return ended_; }

  // Fills `out` with kBlockFrames stereo frames. Never allocates.
  void RenderBlock(int16_t* out) { Render(out, kBlockFrames); }
  void Render(int16_t* out, int frames);
  int BlockBytes() const { return kBlockBytes; }
  // Plays the song silently up to `ms` from the current position's start (call after Rewind);
  // returns the time reached in ms (the start of the tick that crosses `ms`).
  int Seek(int ms);
  // Milliseconds played since Rewind.
  int PositionMs() const { return static_cast<int>(played_frames_ * 1000 / kRate); }

  // Output gain applied in the mixer (1.0 = the engine's own level).
  void SetGain(float g) { gain_ = g; }

 private:
  friend struct Sequencer;
  void ResetState();
  void Tick();
  // Ticks of one pass of the current row: Impulse Tracker repeats the S6x extra ticks in every
  // repetition of a delayed row, the others add them once at the row's end.
  int PassTicks() const;
  // The tick within the current pass of a delayed row where the song counts ticks per pass,
  // else within the whole row.
  int PassTick() const;
  void ProcessRow();
  void AdvanceRow();
  // True when row `vi` was entered before with the same pattern-loop counters; otherwise
  // remembers this state for the row.
  bool SeenLoopState(size_t vi);
  void ForgetLoopStates();
  void UpdateVoices();
  void StopChannelVoice(int i);
  void Mix(float* mix, int frames);
  void Skip(int frames);
  // Plays the song through without mixing; stops early past `limit_ms` (then returns more).
  int ComputeLength(int limit_ms = -1);
  // Frees the voices below `below` that no channel holds (the length search, which hears none
  // of them).
  void DropVoicesNoChannelHolds(int below);

  Song song_;
  std::string load_error_;
  int length_ms_ = 0;
  int repeat_count_ = 0, repeats_left_ = 0;
  bool ended_ = true;
  float gain_ = 1.0f;

  // Sequencer position.
  int order_ = 0, row_ = 0, tick_ = 0, speed_ = 6, tempo_ = 125;
  int pattern_delay_ = 0, extra_ticks_ = 0, fine_delay_left_ = 0;
  int next_order_ = -1, next_row_ = -1;
  bool row_done_ = false;
  bool delay_set_ = false;  // a pattern delay was taken on this row (Impulse Tracker)
  bool loop_back_ = false;  // a pattern loop jumps back from this row
  int next_pattern_row_ = 0;  // row a pattern ending by itself hands to the next one
  int global_volume_ = 128;
  int64_t frames_left_in_tick_ = 0;
  int64_t tick_frac_ = 0;  // remainder of 110250 / tempo, in 1/tempo frames
  int64_t played_frames_ = 0;
  std::vector<uint8_t> visited_;  // one byte per (order, row)
  // Open-addressed set of (order, row, loop counters) hashes of the rows entered while a
  // pattern loop counts; 0 marks a free slot.
  std::vector<uint64_t> loop_states_;
  size_t loop_states_used_ = 0;
  int rows_per_order_stride_ = 0;
  bool mixing_ = true;
  // Level a sample left the output at when it ended, fading out over the next frames.
  float tail_l_ = 0, tail_r_ = 0;
  uint32_t rng_ = 1;

  std::unique_ptr<Channel[]> channels_;
  std::unique_ptr<Voice[]> voices_;
  std::vector<float> mixbuf_;
};

}  // namespace inmod
