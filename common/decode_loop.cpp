#include "common/decode_loop.h"

namespace winamp {

void ReportStreamInfo(In_Module& mod, const StreamFormat& format) {
  if (!mod.SetInfo) return;
  mod.SetInfo(format.rate * format.bits * format.channels / 1000, format.rate / 1000,
              format.channels, 1);
}

DecodeLoop::DecodeLoop(In_Module& mod, const StreamFormat& format, const DecodeControl& control,
                       const DecodePlatform& platform)
    : mod_(mod), format_(format), control_(control), platform_(platform) {}

void DecodeLoop::Restart(int ms) {
  base_ms_ = ms;
  frames_ = 0;
  control_.position_ms->store(ms, std::memory_order_relaxed);
}

void DecodeLoop::Reposition(int ms) { Restart(ms); }

int32_t DecodeLoop::Now() const {
  return static_cast<int32_t>(base_ms_ + frames_ * 1000 / format_.rate);
}

int DecodeLoop::Run(DecodeSource& source) {
  Restart(control_.position_ms->load(std::memory_order_relaxed));
  bool ended = false;
  while (control_.kill->load(std::memory_order_relaxed) == 0) {
    // The host asks for seeks from inside SAAddPCMData, that is from this thread, between
    // two blocks; the user-interface thread may ask at any time. Either way it is taken here.
    const int32_t seek = control_.seek_ms->exchange(-1, std::memory_order_relaxed);
    if (seek != -1) {
      Restart(source.Seek(seek));
      ended = false;
      if (Out_Module* out = mod_.outMod) out->Flush(base_ms_);
    }
    Out_Module* out = mod_.outMod;
    if (!out) {
      platform_.sleep_ms(kIdleWaitMs);
      continue;
    }
    if (ended) {
      // Output modules may advance their buffers in CanWrite; ask before IsPlaying.
      out->CanWrite();
      if (!out->IsPlaying()) {
        platform_.post_end_of_file(mod_.hMainWindow);
        return 0;
      }
      platform_.sleep_ms(kIdleWaitMs);
      continue;
    }
    const bool effect = mod_.dsp_isactive && mod_.dsp_dosamples && mod_.dsp_isactive();
    const int need = kBlockFrames * format_.FrameBytes() * (effect ? kEffectGrowth : 1);
    if (out->CanWrite() < need) {
      platform_.sleep_ms(kNoRoomWaitMs);
      continue;
    }
    WriteBlock(source, *out, effect);
    if (source.Ended()) ended = true;
  }
  return 0;
}

void DecodeLoop::WriteBlock(DecodeSource& source, Out_Module& out, bool effect) {
  int frames = source.Render(block_, kBlockFrames);
  if (frames <= 0) return;
  if (frames > kBlockFrames) frames = kBlockFrames;
  const int32_t stamp = Now();
  frames_ += frames;
  control_.position_ms->store(Now(), std::memory_order_relaxed);
  if (mod_.SAAddPCMData) mod_.SAAddPCMData(block_, format_.channels, format_.bits, stamp);
  if (mod_.VSAAddPCMData) mod_.VSAAddPCMData(block_, format_.channels, format_.bits, stamp);
  int out_frames = frames;
  if (effect) {
    out_frames = mod_.dsp_dosamples(reinterpret_cast<short*>(block_), frames, format_.bits,
                                    format_.channels, format_.rate);
    // The buffer has room for what a well-behaved stage returns and no more.
    if (out_frames < 0) out_frames = 0;
    if (out_frames > kEffectGrowth * frames) out_frames = kEffectGrowth * frames;
  }
  if (out_frames > 0) out.Write(reinterpret_cast<char*>(block_), out_frames * format_.FrameBytes());
}

}  // namespace winamp
