// One song of an NSF file as the plug-in plays it: which song a file name asks for, the title
// it shows, and where the song ends. The format tells neither a song's length nor whether it
// loops, so a song ends either after a run of silence (a one-shot tune or jingle that has
// finished) or, when it keeps sounding, at the default length after a fade-out.
// Not thread-safe: one thread (the plug-in's decode thread, or a test) drives a song.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "plugins/in_nes/nsf_player.h"

namespace nes {

// "path,N" names song N (1-based) of the file at path; a name without a suffix of digits after
// its last comma names the file itself and the header's starting song (song 0 here).
struct SongChoice {
  std::string path;
  int song = 0;
};
SongChoice ParseSongChoice(const std::string& name);

// "Game – song N/M" (the en dash in the Windows ANSI code page) for a file of several songs;
// the game alone for a file of one.
std::string SongTitle(const std::string& game, int song, int song_count);

class NsfSong {
 public:
  // Every song that keeps sounding ends here, after the fade.
  static constexpr int kDefaultLengthMs = 180000;
  static constexpr int kFadeMs = 8000;
  // Samples whose magnitude stays at or below this count as silence (about -72 dBFS: the
  // filters' settling and a muted channel's last steps stay under it, quiet music does not).
  static constexpr int kSilenceLevel = 8;
  // A song ends once it has been silent this long after sounding ...
  static constexpr int kSilenceMinMs = 5000;
  // ... or, when it never sounds, this long from its start (some songs begin with a pause).
  static constexpr int kFirstSoundMaxMs = 15000;
  static constexpr int kSampleRate = NsfPlayer::kSampleRate;

  NsfSong(const NsfSong&) = delete;
  NsfSong& operator=(const NsfSong&) = delete;
  NsfSong() = default;

  // Takes a copy of the file. False (with a reason) when it cannot be played.
  bool Load(const uint8_t* bytes, size_t size, std::string* error = nullptr);
  const NsfFile& File() const { return player_.File(); }

  // Starts song `song` (1-based; 0 for the header's starting song). False, with nothing
  // changed, for a song the file does not have. `length_ms` is the length at which a song
  // that keeps sounding has faded out.
  bool Start(int song, int length_ms = kDefaultLengthMs);
  // The song playing, 1-based.
  int Song() const { return player_.Track() + 1; }

  // Renders up to `count` samples (mono, 44,100 Hz) into `out` and returns how many: fewer
  // than `count` only when the song ends within them, 0 once it has ended.
  int Render(int16_t* out, int count);
  // Runs the song forward without output to `ms` (from its start for a step back), watching
  // for its end as playing would. Stops early when the song ends on the way.
  void Seek(int ms);

  bool Ended() const { return ended_; }
  // The length the host is told: the fade's end until the song is heard to end earlier, then
  // exactly where it ended. Never shorter than what has been played.
  int LengthMs() const;
  // Samples played since Start.
  int64_t Position() const { return position_; }

  const NsfPlayer& Player() const { return player_; }

 private:
  NsfPlayer player_;
  int64_t end_ = 0;         // the fade's last sample (exclusive)
  int64_t fade_start_ = 0;  // the fade's first sample
  int64_t position_ = 0;
  int64_t silent_run_ = 0;  // silent samples just played
  bool sounded_ = false;    // any sample above the silence level yet
  bool ended_ = false;
  int length_ms_ = kDefaultLengthMs;
};

}  // namespace nes
