#include "plugins/in_nes/nsf_song.h"

#include <algorithm>

namespace nes {

namespace {

int64_t MsToSamples(int64_t ms) { return ms * NsfSong::kSampleRate / 1000; }

}  // namespace

SongChoice ParseSongChoice(const std::string& name) {
  SongChoice c{name, 0};
  size_t comma = name.rfind(',');
  if (comma == std::string::npos || comma == 0 || comma + 1 == name.size()) return c;
  // More digits than any song number could have: not a song choice.
  if (name.size() - comma - 1 > 3) return c;
  int song = 0;
  for (size_t i = comma + 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return c;
    song = song * 10 + (name[i] - '0');
  }
  // Song numbers start at 1; ",0" is kept as part of the name.
  if (song == 0) return c;
  c.path = name.substr(0, comma);
  c.song = song;
  return c;
}

std::string SongTitle(const std::string& game, int song, int song_count) {
  if (song_count <= 1) return game;
  return game + " \x96 song " + std::to_string(song) + "/" + std::to_string(song_count);
}

bool NsfSong::Load(const uint8_t* bytes, size_t size, std::string* error) {
  if (!player_.Load(bytes, size, error)) return false;
  Start(0);
  return true;
}

bool NsfSong::Start(int song, int length_ms) {
  const NsfFile& f = player_.File();
  if (f.song_count == 0 || song < 0 || song > f.song_count) return false;
  player_.StartTrack(song == 0 ? f.start_song - 1 : song - 1);
  length_ms_ = std::max(length_ms, 1);
  end_ = std::max<int64_t>(MsToSamples(length_ms_), 1);
  fade_start_ = std::max<int64_t>(0, end_ - MsToSamples(kFadeMs));
  position_ = 0;
  silent_run_ = 0;
  sounded_ = false;
  ended_ = false;
  return true;
}

int NsfSong::Render(int16_t* out, int count) {
  if (ended_ || count <= 0 || !out) return 0;
  const int n = int(std::min<int64_t>(count, end_ - position_));
  player_.Render(out, n);

  // The silence is judged on the song as rendered, before any fade, so that a fade never
  // ends a song early.
  const int64_t after_sound = MsToSamples(kSilenceMinMs), before_sound = MsToSamples(kFirstSoundMaxMs);
  int kept = n;
  for (int i = 0; i < n; ++i) {
    if (uint32_t(out[i] + kSilenceLevel) > uint32_t(2 * kSilenceLevel)) {
      silent_run_ = 0;
      sounded_ = true;
    } else if (++silent_run_ >= (sounded_ ? after_sound : before_sound)) {
      kept = i + 1;
      ended_ = true;
      break;
    }
  }

  // Fade: the gain falls as the square of the time left, so the level drops smoothly to 0 at
  // the end (a linear ramp sounds like a sudden stop in its last second).
  const int64_t fade_len = end_ - fade_start_;
  for (int64_t i = std::max<int64_t>(0, fade_start_ - position_); i < kept; ++i) {
    const int64_t left = end_ - (position_ + i);  // fade_len .. 1
    const int64_t g = (left << 16) / fade_len;    // 0 .. 65536
    out[i] = int16_t((out[i] * ((g * g) >> 16)) >> 16);
  }

  position_ += kept;
  if (position_ >= end_) ended_ = true;
  return kept;
}

void NsfSong::Seek(int ms) {
  int64_t target = std::min<int64_t>(MsToSamples(std::max(ms, 0)), end_);
  if (target < position_) Start(Song(), length_ms_);
  int16_t scratch[4096];
  while (position_ < target && !ended_) {
    const int64_t left = target - position_;
    Render(scratch, int(std::min<int64_t>(left, 4096)));
  }
}

int NsfSong::LengthMs() const {
  if (!ended_) return length_ms_;
  return int((position_ * 1000 + kSampleRate - 1) / kSampleRate);
}

}  // namespace nes
