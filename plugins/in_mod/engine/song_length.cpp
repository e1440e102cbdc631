// Song length and the loop states that tell a song repeating from a pattern loop counting.
#include "plugins/in_mod/engine/player_internal.h"

#include <algorithm>

namespace inmod {

int Player::ComputeLength(int limit_ms) {
  int saved = repeat_count_;
  repeat_count_ = 0;
  Rewind();
  mixing_ = false;
  const int64_t limit = limit_ms < 0 ? kMaxLengthFrames
                                     : std::min(kMaxLengthFrames, int64_t(limit_ms + 1) * kRate / 1000 + 1);
  // Nothing is mixed here, so no voice ever ends by itself: the notes would take every voice
  // and each new note would search all of them. The song's flow never reads a voice, and one
  // that no channel holds is no more than heard: a voice a channel lets go of in a tick is
  // dropped at once, so the few voices in use stay the lowest and the search for a free one
  // short. A sweep of the low voices catches the rest (a note started and let go of within
  // one tick).
  const int high = std::min(kMaxVoices - 1, 2 * song_.channels + 8);
  int held[Song::kMaxChannels];
  while (!ended_ && played_frames_ < limit) {
    for (int c = 0; c < song_.channels; ++c) held[c] = channels_[c].voice;
    Tick();
    played_frames_ += frames_left_in_tick_;
    frames_left_in_tick_ = 0;
    for (int c = 0; c < song_.channels; ++c) {
      const int was = held[c];
      if (was < 0 || was == channels_[c].voice) continue;
      bool still = false;
      for (int o = 0; o < song_.channels && !still; ++o) still = channels_[o].voice == was;
      if (!still) voices_[was].active = false;
    }
    if (voices_[high].active) DropVoicesNoChannelHolds(std::min(kMaxVoices, 2 * high + 1));
  }
  mixing_ = true;
  int ms = static_cast<int>(played_frames_ * 1000 / kRate);
  repeat_count_ = saved;
  return ms;
}

void Player::DropVoicesNoChannelHolds(int below) {
  bool held[kMaxVoices] = {};
  for (int c = 0; c < song_.channels; ++c)
    if (channels_[c].voice >= 0) held[channels_[c].voice] = true;
  for (int i = 0; i < below; ++i)
    if (!held[i]) voices_[i].active = false;
}

void Player::ForgetLoopStates() {
  std::fill(loop_states_.begin(), loop_states_.end(), 0);
  loop_states_used_ = 0;
}

bool Player::SeenLoopState(size_t vi) {
  if (loop_states_.empty()) return false;
  uint64_t h = 14695981039346656037ull;
  h = (h ^ vi) * 1099511628211ull;
  for (int c = 0; c < song_.channels; ++c)
    h = (h ^ static_cast<uint64_t>(channels_[c].loop_count)) * 1099511628211ull;
  h |= 1;  // 0 marks a free slot
  const size_t mask = loop_states_.size() - 1;
  if (loop_states_used_ >= loop_states_.size() / 4 * 3) {
    // Full: forget the old states (the song then plays on to the next repeat or to the
    // length limit).
    ForgetLoopStates();
  }
  for (size_t i = static_cast<size_t>(h >> 17) & mask;; i = (i + 1) & mask) {
    if (loop_states_[i] == h) return true;
    if (loop_states_[i] == 0) {
      loop_states_[i] = h;
      ++loop_states_used_;
      return false;
    }
  }
}

}  // namespace inmod
