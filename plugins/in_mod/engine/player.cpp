// The player's life cycle: loading, rewinding, seeking.
#include "plugins/in_mod/engine/player_internal.h"
#include "plugins/in_mod/engine/loader.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace inmod {

Player::Player()
    : channels_(new Channel[Song::kMaxChannels]),
      voices_(new Voice[kMaxVoices]),
      mixbuf_(kMixChunk * 2) {
  PrepareMixer();
}
Player::~Player() = default;

void Player::Clear() {
  song_ = Song();
  load_error_.clear();
  length_ms_ = 0;
  visited_.clear();
  loop_states_.clear();
  ResetState();
  ended_ = true;
}

bool Player::LoadFile(const char* path) {
  Clear();
  std::FILE* f = std::fopen(path, "rb");
  if (!f) {
    load_error_ = "the file cannot be opened";
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    bytes.insert(bytes.end(), buf, buf + n);
    if (bytes.size() > (size_t(256) << 20)) {  // no module is this big
      std::fclose(f);
      load_error_ = "the file is larger than any module (256 MiB)";
      return false;
    }
  }
  std::fclose(f);
  return Load(bytes.data(), bytes.size());
}

bool Player::Load(const uint8_t* data, size_t size) {
  Clear();
  Song song;
  std::string why;
  if (!LoadModule(data, size, &song, &why)) {
    load_error_ = why;
    return false;
  }
  return LoadSong(std::move(song));
}

bool Player::LoadSong(Song song) {
  Clear();
  if (song.format == Format::kNone) {
    load_error_ = "no song";
    return false;
  }
  song_ = std::move(song);
  int max_rows = 1;
  for (auto& p : song_.patterns) max_rows = std::max(max_rows, p.rows);
  rows_per_order_stride_ = max_rows;
  visited_.assign(song_.orders.size() * static_cast<size_t>(max_rows), 0);
  size_t slots = 256;
  while (slots < 2 * visited_.size() && slots < (size_t(1) << 16)) slots *= 2;
  loop_states_.assign(slots, 0);
  length_ms_ = ComputeLength();
  if (song_.play.vblank_when_long && length_ms_ > 10 * 60 * 1000) {
    song_.play.vblank_timing = true;
    const int vblank_ms = ComputeLength(length_ms_);  // only a shorter reading matters
    if (vblank_ms < length_ms_) length_ms_ = vblank_ms;
    else song_.play.vblank_timing = false;
  }
  Rewind();
  return true;
}

void Player::ResetState() {
  order_ = row_ = tick_ = 0;
  speed_ = song_.initial_speed > 0 ? song_.initial_speed : 6;
  tempo_ = song_.initial_tempo > 0 ? song_.initial_tempo : 125;
  pattern_delay_ = extra_ticks_ = fine_delay_left_ = 0;
  next_order_ = next_row_ = -1;
  row_done_ = false;
  loop_back_ = false;
  next_pattern_row_ = 0;
  global_volume_ = song_.global_volume;
  frames_left_in_tick_ = 0;
  tick_frac_ = 0;
  played_frames_ = 0;
  rng_ = 1;
  tail_l_ = tail_r_ = 0;
  std::fill(visited_.begin(), visited_.end(), 0);
  ForgetLoopStates();
  for (int c = 0; c < Song::kMaxChannels; ++c) {
    channels_[c] = Channel();
    channels_[c].pan = song_.chan_pan[c];
    channels_[c].chan_vol = song_.chan_vol[c];
    channels_[c].surround = song_.chan_surround[c];
  }
  for (int v = 0; v < kMaxVoices; ++v) voices_[v] = Voice();
}

void Player::Rewind() {
  ResetState();
  repeats_left_ = repeat_count_;
  ended_ = !HasSong();
  tick_ = -1;  // the first Tick() starts row 0
  // Skip leading separator entries.
  while (order_ < static_cast<int>(song_.orders.size()) && song_.orders[order_] == 0xFFFE) ++order_;
  if (order_ >= static_cast<int>(song_.orders.size()) || song_.orders[order_] == 0xFFFF) ended_ = true;
}

int Player::Seek(int ms) {
  if (!HasSong()) return 0;
  int64_t target = int64_t(std::max(ms, 0)) * kRate / 1000;
  // Finish the current tick silently, then whole ticks until the target.
  while (!ended_ && played_frames_ < target) {
    if (frames_left_in_tick_ == 0) {
      Tick();
      if (ended_) break;
      if (played_frames_ + frames_left_in_tick_ > target) break;
    }
    Skip(static_cast<int>(frames_left_in_tick_));
    played_frames_ += frames_left_in_tick_;
    frames_left_in_tick_ = 0;
  }
  return PositionMs();
}

}  // namespace inmod
