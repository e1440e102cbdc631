#include "in_ayx/song.h"

#include <algorithm>
#include <cstring>

namespace ayx {

LoadResult Song::Load(Lh5Source& file, uint32_t file_size, const Settings& s) {
  uint32_t offset = 0;
  if (ReadHead(file, header_, texts_, offset) != ReadStatus::kOk) return LoadResult::kNotAyx;

  if (header_.unpacked > kMaxDumpBytes) return LoadResult::kCorrupt;
  dump_.assign(header_.unpacked, 0);
  uint32_t packed = file_size > offset ? file_size - offset : 0;
  if (!Lh5Unpack(file, packed, header_.unpacked, dump_.data())) return LoadResult::kCorrupt;
  frames_ = header_.Frames();
  read_pos_ = 0;
  loop_ = header_.loop;

  // The settings override the file's own values.
  uint8_t layout = LayoutFromStereoByte(header_.stereo);
  bool ym = header_.ym;
  uint32_t clock = header_.clock;
  uint32_t pfreq = header_.player_freq;
  if (s.stereo != 254) layout = static_cast<uint8_t>(s.stereo);
  if (s.chip != 254) ym = s.chip != 0;
  const int bits = s.bps == 8 ? 8 : 16;
  rate_ = s.freq > 0 ? static_cast<uint32_t>(s.freq) : 0;
  if (s.pfreq != -1) pfreq = static_cast<uint32_t>(s.pfreq);
  if (s.cfreq != -1) clock = static_cast<uint32_t>(s.cfreq);
  // Only the codes of the layout table place channels consistently with the channel count;
  // a hand-edited code outside it keeps the file's layout.
  switch (layout & ~kLayoutSurround) {
    case kLayoutMono: case kLayoutABC: case kLayoutACB: case kLayoutBAC:
    case kLayoutBCA: case kLayoutCAB: case kLayoutCBA: break;
    default: layout = LayoutFromStereoByte(header_.stereo); break;
  }
  if (s.surrnd == 1) layout |= kLayoutSurround;
  else layout &= static_cast<uint8_t>(~kLayoutSurround);
  player_freq_ = pfreq;

  // What the chip and the ring can carry: a frame of at least one sample, ticks per sample
  // that keep the divisor within 8 bits, and one frame plus one block inside the ring.
  const uint32_t channels = static_cast<uint32_t>(LayoutChannels(layout));
  const uint32_t frame_bytes = channels * static_cast<uint32_t>(bits / 8);
  const uint32_t n = AyChip::TicksPerSample(clock, rate_);
  if (pfreq == 0 || pfreq > 1000 || rate_ < 1000 || rate_ > 200000) return LoadResult::kUnplayable;
  const uint32_t m = rate_ / pfreq;
  if (loop_ >= frames_ || n == 0 || n * (channels == 2 ? 4 : 6) > 255 || m == 0 ||
      (m + kBlockSamples) * frame_bytes > kRingSize)
    return LoadResult::kUnplayable;

  out_.amp_a = s.amp_a;
  out_.amp_b = s.amp_b;
  out_.amp_c = s.amp_c;
  out_.amp_m = s.amp_m;
  chip_.Reset(ym, clock, pfreq, rate_, layout, bits, out_);

  ring_alloc_.reset(new uint8_t[2 * kRingSize]);
  uintptr_t base = reinterpret_cast<uintptr_t>(ring_alloc_.get());
  ring_ = ring_alloc_.get() + ((kRingSize - (base & (kRingSize - 1))) & (kRingSize - 1));
  std::memset(ring_, 0, kRingSize);
  out_.SetRing(ring_);
  read_ring_ = 0;
  buffered_ = 0;

  // The dialog stores 0-9 seconds; a hand-edited value outside that fades nothing, as the
  // dialog would show it, rather than overflow P x fader or start the fade before the song.
  const int32_t fader = s.fader >= 0 && s.fader <= kMaxFaderSeconds ? s.fader : 0;
  const int32_t fade_frames = static_cast<int32_t>(pfreq) * fader;
  fade_start_ = static_cast<int32_t>(frames_) - 1 - fade_frames;
  fade_step_ = static_cast<uint16_t>(65535 / (fade_frames + 1 > 0 ? fade_frames + 1 : 1));
  return LoadResult::kOk;
}

int32_t Song::LengthMs() const {
  if (player_freq_ == 0) return 0;
  return static_cast<int32_t>((1000 / player_freq_) * frames_);
}

void Song::FrameRegs(uint32_t f, uint8_t regs[14]) const {
  for (uint32_t r = 0; r < 14; ++r) regs[r] = dump_[r * frames_ + f];
}

void Song::RenderFrame() {
  uint8_t regs[14];
  FrameRegs(read_pos_, regs);
  chip_.Update(regs);
  ++read_pos_;
  buffered_ += chip_.RenderSamples(out_);
}

bool Song::Fill(uint32_t want, bool stop_at_end, int32_t* loop_ms) {
  while (buffered_ < want) {
    if (read_pos_ >= frames_) return true;  // ended earlier (a seek to the end)
    if (stop_at_end && static_cast<int32_t>(read_pos_) >= fade_start_) out_.FadeStep(fade_step_);
    RenderFrame();
    if (read_pos_ == frames_) {
      if (stop_at_end) return true;
      read_pos_ = loop_;
      if (loop_ms) *loop_ms = static_cast<int32_t>((1000 / player_freq_) * loop_);
    }
  }
  return false;
}

uint32_t Song::Take(uint8_t* dst, uint32_t samples) {
  if (samples > buffered_) samples = buffered_;
  const uint32_t bytes = samples * BytesPerSample();
  const uint32_t first = std::min(bytes, kRingSize - read_ring_);  // up to the ring's end
  std::memcpy(dst, ring_ + read_ring_, first);
  std::memcpy(dst + first, ring_, bytes - first);
  read_ring_ = (read_ring_ + bytes) & (kRingSize - 1);
  buffered_ -= samples;
  return samples;
}

bool Song::Seek(uint32_t target) {
  const uint32_t stop = target < frames_ ? target : frames_;
  uint8_t regs[14];
  for (uint32_t f = 0; f < stop; ++f) {
    FrameRegs(f, regs);
    chip_.Update(regs);
  }
  read_pos_ = stop;
  // What the ring holds belongs to the old position: it is dropped with the host's queue.
  read_ring_ = out_.WritePos();
  buffered_ = 0;
  out_.BuildTables();
  return target < frames_;
}

}  // namespace ayx
