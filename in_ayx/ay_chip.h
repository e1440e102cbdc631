// The AY-3-8910 / YM2149 sound chip and the output stage behind it. Once per player frame the
// chip takes the frame's 14 register values; for each output sample it runs a whole number of
// ticks at one eighth of the chip clock and sums each channel's level over them. The output
// stage owns the per-channel level tables (chip curve x channel amplitude x fade) and turns the
// three sums into mono or stereo PCM, 16 or 8 bits, written into the playback ring.
// Integer arithmetic only; no allocation while rendering.
#pragma once

#include <atomic>
#include <cstdint>

namespace ayx {

// Level curves of the two chips, indexed by a 5-bit level (a fixed amplitude v uses 2v).
extern const uint16_t kAyLevels[32];
extern const uint16_t kYmLevels[32];

// Layout codes (also the "stereo" setting): bits 0-2 place the channels, bit 7 swaps the
// middle and right channels, bit 3 adds surround.
enum : uint8_t {
  kLayoutMono = 0, kLayoutABC = 1, kLayoutACB = 129, kLayoutBAC = 2, kLayoutBCA = 130,
  kLayoutCAB = 4, kLayoutCBA = 132, kLayoutSurround = 8,
};
// Layout code of an AYX stereo byte (low 3 bits; 7 plays mono).
uint8_t LayoutFromStereoByte(uint8_t stereo);
// Output channels of a layout code: 2 when any bit besides surround is set.
inline int LayoutChannels(uint8_t code) { return (code & ~kLayoutSurround) ? 2 : 1; }

// Bytes of the playback ring; positions wrap by keeping their low 16 bits.
constexpr uint32_t kRingSize = 65536;

class AyOutput {
 public:
  // Channel amplitudes in percent: A, B, C and the extra weight of the middle channel of a
  // stereo layout. Written by the preferences dialog on the host's thread.
  std::atomic<int32_t> amp_a{100}, amp_b{100}, amp_c{100}, amp_m{70};

  // Per-song format, fixed by the reset for the song (playback thread or Play).
  void SetFormat(bool ym, uint8_t layout, int bits, uint32_t ticks_per_sample);
  // Rebuilds the three channel tables from the chip's curve and the amplitudes; cancels any
  // fade. Called at reset, after seeks and (host's thread) when a slider moves.
  void BuildTables();
  // Lowers every table entry that is at least `step` by `step` (one fade frame).
  void FadeStep(uint16_t step);
  // Converts one sample's sums into PCM at the ring's write position (sums below 2^22).
  void Emit(uint32_t sum_a, uint32_t sum_b, uint32_t sum_c);
  // Writes the last emitted sample `count` more times (a run of identical sums).
  void Repeat(uint32_t count);

  void SetRing(uint8_t* ring) { ring_ = ring; write_pos_ = 0; }
  uint32_t WritePos() const { return write_pos_; }
  int Channels() const { return LayoutChannels(layout_); }
  int Bits() const { return bits_; }
  uint8_t Layout() const { return layout_; }
  bool Ym() const { return ym_; }
  uint8_t Divisor() const { return divisor_; }

  // Read by the chip on every tick (relaxed: the dialog may rewrite them meanwhile).
  std::atomic<uint16_t> table[3][32];

 private:
  void Put(uint16_t v);

  bool ym_ = false;
  uint8_t layout_ = kLayoutMono;
  int bits_ = 16;
  uint8_t divisor_ = 6;
  uint32_t recip_ = static_cast<uint32_t>((uint64_t{1} << 32) / 6 + 1);  // ceil(2^32 / divisor)
  uint8_t place_[3] = {0, 1, 2};
  uint16_t last_[2] = {0, 0};  // the last sample's values, left (or mono) and right  // channel heard on the left, in the middle, on the right
  uint8_t* ring_ = nullptr;
  uint32_t write_pos_ = 0;
};

class AyChip {
 public:
  // Builds the envelope rows and seeds the noise generator (123). Once per process, at load.
  static void InitTables();

  // Ticks per output sample for a clock and rate (0 when the clock is too slow).
  static uint32_t TicksPerSample(uint32_t clock, uint32_t rate) {
    return rate ? clock / (8u * rate) : 0;
  }

  // Reset for a song: clears counters, output bits and registers; the envelope sounds level
  // 0 until the first shape write; builds the output stage's tables and divisor.
  void Reset(bool ym, uint32_t clock, uint32_t player_freq, uint32_t rate, uint8_t layout,
             int bits, AyOutput& out);
  // Applies one frame's 14 register values (R13 = 255: the shape was not written).
  void Update(const uint8_t regs[14]);
  // Produces the current frame's samples into the output stage; returns how many.
  uint32_t RenderSamples(AyOutput& out);

  uint32_t TicksPerSample() const { return n_; }
  uint32_t SamplesPerFrame() const { return m_; }
  // The level the envelope sounds now (0-31), and the level of a shape's step 0..127.
  int EnvelopeLevel() const;
  static int EnvelopeStepLevel(int shape, int step);

 private:
  uint16_t tone_period_[3] = {1, 1, 1};
  uint16_t tone_count_[3] = {0, 0, 0};
  uint8_t noise_period_ = 2;
  uint8_t noise_count_ = 0;
  uint8_t mixer_ = 0;
  uint8_t amp_[3] = {0, 0, 0};
  uint16_t env_period_ = 1;
  uint16_t env_count_ = 0;
  uint8_t out_bits_ = 0;
  // Envelope position: row (shape) and index into the row's 129 entries, where index 0 is
  // the moment between a shape write and the first step, and index k >= 1 is step k - 1.
  uint8_t env_row_ = 0;
  uint8_t env_pos_ = 64;
  uint32_t n_ = 1;
  uint32_t m_ = 1;
};

inline void AyOutput::Put(uint16_t v) {
  if (bits_ == 16) {
    // 16-bit positions stay even, so a value never straddles the ring's end.
    ring_[write_pos_] = static_cast<uint8_t>(v);
    ring_[write_pos_ + 1] = static_cast<uint8_t>(v >> 8);
    write_pos_ = (write_pos_ + 2) & (kRingSize - 1);
  } else {
    ring_[write_pos_] = static_cast<uint8_t>((static_cast<int16_t>(v) >> 8) + 128);
    write_pos_ = (write_pos_ + 1) & (kRingSize - 1);
  }
}

inline void AyOutput::Emit(uint32_t sum_a, uint32_t sum_b, uint32_t sum_c) {
  // sum div divisor as a multiplication by ceil(2^32 / divisor), keeping the high word:
  // exact for sums below 2^22 (at most 63 ticks of 65,535) and divisors of 4 to 255, since
  // the error stays below 2^-10 while a quotient's fraction is at most 1 - 1/255.
  const uint16_t a[3] = {static_cast<uint16_t>((uint64_t{sum_a} * recip_) >> 32),
                         static_cast<uint16_t>((uint64_t{sum_b} * recip_) >> 32),
                         static_cast<uint16_t>((uint64_t{sum_c} * recip_) >> 32)};
  if ((layout_ & 7) == 0) {
    last_[0] = static_cast<uint16_t>(a[0] + a[1] + a[2]);
    Put(last_[0]);
    return;
  }
  const uint16_t l = a[place_[0]], m = a[place_[1]], r = a[place_[2]];
  uint16_t left = static_cast<uint16_t>(l + m), right = static_cast<uint16_t>(m + r);
  if (layout_ & kLayoutSurround) {
    left = static_cast<uint16_t>(left - r / 2);
    right = static_cast<uint16_t>(right - l / 2);
  }
  last_[0] = left;
  last_[1] = right;
  Put(left);
  Put(right);
}

inline void AyOutput::Repeat(uint32_t count) {
  // Locals, so the byte stores below cannot make the compiler reload the ring's state.
  uint8_t* const ring = ring_;
  uint32_t pos = write_pos_;
  const bool stereo = (layout_ & 7) != 0;
  if (bits_ == 16) {
    const uint8_t b0 = static_cast<uint8_t>(last_[0]), b1 = static_cast<uint8_t>(last_[0] >> 8);
    const uint8_t b2 = static_cast<uint8_t>(last_[1]), b3 = static_cast<uint8_t>(last_[1] >> 8);
    while (count--) {
      ring[pos] = b0;
      ring[pos + 1] = b1;
      pos = (pos + 2) & (kRingSize - 1);
      if (stereo) {
        ring[pos] = b2;
        ring[pos + 1] = b3;
        pos = (pos + 2) & (kRingSize - 1);
      }
    }
  } else {
    const uint8_t l = static_cast<uint8_t>((static_cast<int16_t>(last_[0]) >> 8) + 128);
    const uint8_t r = static_cast<uint8_t>((static_cast<int16_t>(last_[1]) >> 8) + 128);
    while (count--) {
      ring[pos] = l;
      pos = (pos + 1) & (kRingSize - 1);
      if (stereo) {
        ring[pos] = r;
        pos = (pos + 1) & (kRingSize - 1);
      }
    }
  }
  write_pos_ = pos;
}

// The noise generator's state: seeded once per process and never reset between songs.
uint16_t& NoiseSeed();

}  // namespace ayx
