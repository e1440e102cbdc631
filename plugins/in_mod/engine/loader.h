// Module loaders: one function per format, each fed the whole file and filling a Song.
// A loader returns false when the bytes are not its format or cannot be played; when they are
// its format, `why` (if given) says what made the file unplayable. A loader never reads
// outside `data` and bounds every allocation by what the file holds; damage it can play
// around (cut-off sample data, missing patterns or instruments at the end, odd header values)
// does not refuse the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "plugins/in_mod/engine/song.h"

namespace inmod {

// Bounded little-endian reader over the file's bytes. Reads past the end yield zeros and set
// `bad`, so a loader can read a header first and check once.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  size_t Size() const { return n_; }
  size_t Pos() const { return pos_; }
  size_t Left() const { return pos_ < n_ ? n_ - pos_ : 0; }
  bool Bad() const { return bad_; }
  void Seek(size_t pos) { if (pos > n_) { bad_ = true; pos_ = n_; } else pos_ = pos; }
  void Skip(size_t k) { Seek(pos_ + (k > n_ ? n_ + 1 - pos_ : k)); }
  bool Has(size_t k) const { return k <= Left(); }
  uint8_t U8() { if (pos_ >= n_) { bad_ = true; return 0; } return p_[pos_++]; }
  uint16_t U16() { uint16_t a = U8(); return static_cast<uint16_t>(a | (U8() << 8)); }
  uint16_t U16BE() { uint16_t a = U8(); return static_cast<uint16_t>((a << 8) | U8()); }
  uint32_t U32() { uint32_t a = U16(); return a | (static_cast<uint32_t>(U16()) << 16); }
  std::string Text(size_t k) {
    std::string s;
    for (size_t i = 0; i < k; ++i) {
      char c = static_cast<char>(U8());
      s.push_back(c);
    }
    size_t z = s.find('\0');
    if (z != std::string::npos) s.resize(z);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  const uint8_t* Ptr() const { return p_ + pos_; }
  const uint8_t* At(size_t pos) const { return p_ + pos; }
  bool Match(size_t pos, const char* magic) const {
    size_t k = std::strlen(magic);
    return pos + k <= n_ && std::memcmp(p_ + pos, magic, k) == 0;
  }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
  bool bad_ = false;
};

bool LoadXm(const uint8_t* data, size_t size, Song* song, std::string* why = nullptr);
bool LoadIt(const uint8_t* data, size_t size, Song* song, std::string* why = nullptr);
bool LoadMod(const uint8_t* data, size_t size, Song* song, std::string* why = nullptr);
bool LoadS3m(const uint8_t* data, size_t size, Song* song, std::string* why = nullptr);
bool LoadImf(const uint8_t* data, size_t size, Song* song, std::string* why = nullptr);
bool LoadStm(const uint8_t* data, size_t size, Song* song, std::string* why = nullptr);
bool Load669(const uint8_t* data, size_t size, Song* song, std::string* why = nullptr);
bool LoadMtm(const uint8_t* data, size_t size, Song* song, std::string* why = nullptr);
bool LoadOkt(const uint8_t* data, size_t size, Song* song, std::string* why = nullptr);
bool LoadWow(const uint8_t* data, size_t size, Song* song, std::string* why = nullptr);
bool LoadDmf(const uint8_t* data, size_t size, Song* song, std::string* why = nullptr);
bool LoadZlt(const uint8_t* data, size_t size, Song* song, std::string* why = nullptr);

// Song properties that OpenMPT (and ModPlug Tracker before it) append to XM and IT files after
// their standard data: the tag "STPM", then chunks of a four-character code (stored backwards),
// a 16-bit size and the value. -1 = not stored.
struct MptSongProperties {
  int mix_levels = -1;     // the mixer the song was made for (see ApplyMixLevels)
  int sample_preamp = -1;  // the song's mixing level (48 = the usual one)
  int global_volume = -1;  // initial global volume, 0..256
};
// Reads the first property block at or after `from`; a file without one gives all -1.
MptSongProperties ReadMptSongProperties(const uint8_t* data, size_t size, size_t from);
// Sets the pan law and level rules of the mixer OpenMPT names by `mode`: 0..2 and unknown
// values ModPlug Tracker 1.16/1.17 (level by channel count), 3 OpenMPT 1.17 RC3 (soft pans),
// 4 the compatible mixer (linear pans), 5 FastTracker 2's (square-root pans).
void ApplyMixLevels(int mode, Song* song);
// Applies a property block's levels over what the file's header said.
void ApplyMptSongProperties(const MptSongProperties& p, Song* song);

// Tries every loader (by signature) and fills `song`; false leaves an empty song and, in
// `why`, the reason (the recognising loader's, or that no format matched).
bool LoadModule(const uint8_t* data, size_t size, Song* song, std::string* why = nullptr);

// A loader's refusal with its reason: `return Refuse(why, "XM: ...")`.
inline bool Refuse(std::string* why, const char* reason) {
  if (why) *why = reason;
  return false;
}

// Sample decoding helpers shared by the loaders. `frames` is bounded by the bytes left.
void ReadPcm8(Reader& r, size_t frames, bool is_signed, bool delta, std::vector<int16_t>* out);
void ReadPcm16(Reader& r, size_t frames, bool is_signed, bool delta, std::vector<int16_t>* out);
// ModPlug's 4-bit ADPCM (S3M pack byte 4, IT conversion byte 0xFF, XM sample type 0xAD): a
// table of 16 signed byte steps, then two frames a byte (low nibble first), each the last
// frame plus the nibble's step. Cut short, the sample ends where its data does.
void ReadAdpcm4(Reader& r, size_t frames, std::vector<int16_t>* out);
// Clamps loops to the sample and drops empty ones.
void FixLoops(Sample* s);
// Impulse Tracker's default MIDI configuration (OpenMPT's too): SF0 sets the filter's
// cut-off, Z80..Z8F its resonance in steps of 8.
MidiMacros DefaultMidiMacros();
// A stored MIDI configuration: 9 global, 16 parametered and 128 fixed macros of 32 characters.
constexpr size_t kMidiMacroBytes = (9 + 16 + 128) * 32;
void ReadMidiMacroTexts(Reader& r, MidiMacros* m);
// The ProTracker effect column (commands 0..F), which XM and several MOD relatives share.
void ConvertModEffect(int fx, int prm, Cell* c);

}  // namespace inmod
