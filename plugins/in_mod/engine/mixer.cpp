// Mixer: 8-tap windowed-sinc polyphase resampling, loops (ping-pong and ProTracker's sample
// swap), volume ramps and the fade of a sample that ends off zero.
#include "plugins/in_mod/engine/player_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace inmod {

namespace {

// Polyphase windowed-sinc tables, one per cut-off: the mixer picks the table by the playback
// step so that samples played faster than the output rate are low-passed before decimation.
struct SincTables {
  float coef[kTables][kPhases][kTaps];
  SincTables() {
    const double cutoffs[kTables] = {0.97, 0.72, 0.50, 0.33};
    for (int t = 0; t < kTables; ++t) {
      for (int ph = 0; ph < kPhases; ++ph) {
        double frac = static_cast<double>(ph) / kPhases;
        double sum = 0, h[kTaps];
        for (int k = 0; k < kTaps; ++k) {
          double x = (k - 3) - frac;
          double fc = cutoffs[t];
          double s = x == 0 ? 1.0 : std::sin(kPi * fc * x) / (kPi * fc * x);
          double w = x / 4.0;  // Blackman window over -4..4
          double win = std::fabs(w) >= 1 ? 0 : 0.42 + 0.5 * std::cos(kPi * w) + 0.08 * std::cos(2 * kPi * w);
          h[k] = fc * s * win;
          sum += h[k];
        }
        for (int k = 0; k < kTaps; ++k) coef[t][ph][k] = static_cast<float>(h[k] / sum);
      }
    }
  }
};

const SincTables& Sinc() {
  static const SincTables tables;  // built once; a plain static, not thread-local
  return tables;
}

}  // namespace

void PrepareMixer() { Sinc(); }

namespace {

// `turn` is where a ping-pong loop reflects, below its end (32.32 frames): Impulse Tracker
// turns a whole frame early so the last frame is not played twice; FastTracker 2 does not.
struct LoopView { int64_t start, end; bool on, ping; int64_t turn = 1; };

LoopView ActiveLoop(const Voice& v) {
  const Sample& s = *v.smp;
  if (s.sus_loop && !v.key_off) return {s.sus_start, s.sus_end, true, s.sus_ping_pong};
  if (s.loop) return {s.loop_start, s.loop_end, true, s.ping_pong};
  return {0, s.Length(), false, false};
}

inline float Tap(const int16_t* d, int64_t len, const LoopView& lp, int64_t j) {
  if (lp.on && j >= lp.end) {
    int64_t ll = lp.end - lp.start;
    if (lp.ping) {
      int64_t m = (j - lp.end) % (2 * ll);
      j = m < ll ? lp.end - 1 - m : lp.start + (m - ll);
    } else {
      j = lp.start + (j - lp.start) % ll;
    }
  }
  if (j < 0 || j >= len) return 0.f;
  return d[j];
}

inline float Dot8(const int16_t* q, const float* k) {
  return q[0] * k[0] + q[1] * k[1] + q[2] * k[2] + q[3] * k[3] + q[4] * k[4] + q[5] * k[5] +
         q[6] * k[6] + q[7] * k[7];
}

// Moves the position forward `frames` output frames; false when the sample ran out.
bool Advance(Voice& v, const LoopView& lp, int64_t frames) {
  int64_t delta = v.step * frames;
  if (v.backwards) v.pos -= delta; else v.pos += delta;
  int64_t end = lp.end << 32, start = lp.start << 32;
  if (v.swap && !v.backwards && v.pos >= end) {
    // ProTracker: at the loop end (or the end of an unlooped sample) the sample named alone
    // since the note takes over, from its own loop start; one without a loop ends the note.
    const Sample* next = v.swap;
    v.swap = nullptr;
    if (next != v.smp) {
      if (!next->loop || next->data.empty() || next->loop_end <= next->loop_start) return false;
      int64_t next_len = int64_t(next->loop_end - next->loop_start) << 32;
      v.pos = (int64_t(next->loop_start) << 32) + (v.pos - end) % next_len;
      v.smp = next;
      return true;
    }
  }
  if (!lp.on) return v.pos < end && v.pos >= 0;
  int64_t len = end - start;
  if (len <= 0) return false;
  if (!lp.ping) {
    if (v.pos >= end) v.pos = start + (v.pos - start) % len;
    return true;
  }
  // Ping-pong: fold the position into the loop, tracking direction.
  for (int guard = 0; guard < 4; ++guard) {
    if (!v.backwards && v.pos >= end) {
      int64_t over = (v.pos - end) % (2 * len);
      if (over < len) { v.pos = end - lp.turn - over; v.backwards = true; }
      else v.pos = start + (over - len);
    } else if (v.backwards && v.pos < start) {
      int64_t over = (start - v.pos) % (2 * len);
      if (over < len) { v.pos = start + over; v.backwards = false; }
      else v.pos = end - 1 - (over - len);
    } else {
      break;
    }
  }
  return true;
}

}  // namespace

// A sample that ends on a non-zero value does not drop to silence at once: the output keeps
// its last level and lets it fade by 1/256 a frame, so the end does not click.
constexpr float kTailFade = 255.0f / 256.0f;

void Player::Mix(float* mix, int frames) {
  const SincTables& sinc = Sinc();
  if (tail_l_ != 0 || tail_r_ != 0) {
    for (int f = 0; f < frames; ++f) {
      mix[2 * f] += tail_l_;
      mix[2 * f + 1] += tail_r_;
      tail_l_ *= kTailFade;
      tail_r_ *= kTailFade;
    }
    if (std::fabs(tail_l_) < 1e-7f && std::fabs(tail_r_) < 1e-7f) tail_l_ = tail_r_ = 0;
  }
  for (int i = 0; i < kMaxVoices; ++i) {
    Voice& v = voices_[i];
    if (!v.active) continue;
    if (!v.smp || v.smp->data.empty()) { v.active = false; continue; }
    const int16_t* d = v.smp->data.data();
    int64_t len = v.smp->Length();
    LoopView lp = ActiveLoop(v);
    if (song_.play.ping_pong_turns_early) lp.turn = kOne;
    double step_f = static_cast<double>(v.step) / kOne;
    int table = step_f <= 1.0 ? 0 : step_f <= 1.4 ? 1 : step_f <= 2.0 ? 2 : 3;
    const float (*coefs)[kTaps] = sinc.coef[table];
    float cl = v.cur_l, cr = v.cur_r;
    float y1 = v.y1, y2 = v.y2, y1r = v.y1r, y2r = v.y2r;
    const float scale = 1.0f / 32768.0f;
    int64_t limit = lp.on ? lp.end : len;
    const Sample* smp = v.smp;
    // A stereo sample: its right channel feeds the right side through the same taps.
    const int16_t* rd = smp->right.empty() ? nullptr : smp->right.data();
    for (int f = 0; f < frames; ++f) {
      // Fast run: forward, all eight taps inside the sample and no loop turn before the run
      // ends, so neither bounds nor loop checks are needed per frame; a volume ramp runs along
      // up to its last frame, which the careful path below finishes.
      if (v.ramp != 1 && !v.backwards && v.step > 0 && (v.pos >> 32) >= 3 && limit > 5) {
        int64_t room = ((limit - 5) << 32) - v.pos;
        int64_t n = room > 0 ? room / v.step : 0;
        n = std::min<int64_t>(n, frames - f);
        if (v.ramp) n = std::min<int64_t>(n, v.ramp - 1);
        if (n > 0) {
          int64_t pos = v.pos;
          const int64_t step = v.step;
          const bool filt = v.filter;
          const float fa = v.fa, fb = v.fb, fc2 = v.fc;
          const float dl = v.ramp ? v.d_l : 0.0f, dr = v.ramp ? v.d_r : 0.0f;
          if (v.ramp) v.ramp -= static_cast<int>(n);
          for (int64_t e = f + n; f < e; ++f) {
            const int16_t* q = d + (pos >> 32) - 3;
            const float* k = coefs[static_cast<uint32_t>(pos) >> (32 - kPhaseBits)];
            float sum = (q[0] * k[0] + q[1] * k[1] + q[2] * k[2] + q[3] * k[3] + q[4] * k[4] +
                         q[5] * k[5] + q[6] * k[6] + q[7] * k[7]) * scale;
            float sum_r = rd ? Dot8(rd + (q - d), k) * scale : sum;
            if (filt) {
              float y = fa * sum + fb * y1 + fc2 * y2;
              y2 = y1; y1 = y; sum = y;
              if (rd) { y = fa * sum_r + fb * y1r + fc2 * y2r; y2r = y1r; y1r = y; sum_r = y; }
              else sum_r = sum;
            }
            mix[2 * f] += sum * cl;
            mix[2 * f + 1] += sum_r * cr;
            cl += dl;
            cr += dr;
            pos += step;
          }
          v.pos = pos;
          if (f >= frames) break;
        }
      }
      int64_t ip = v.pos >> 32;
      uint32_t frac = static_cast<uint32_t>(v.pos);
      const float* k = coefs[frac >> (32 - kPhaseBits)];
      float sum, sum_r = 0;
      if (ip >= 3 && ip + 4 < (lp.on ? lp.end : len)) {
        const int16_t* q = d + ip - 3;
        sum = q[0] * k[0] + q[1] * k[1] + q[2] * k[2] + q[3] * k[3] + q[4] * k[4] + q[5] * k[5] +
              q[6] * k[6] + q[7] * k[7];
        if (rd) sum_r = Dot8(rd + ip - 3, k);
      } else {
        sum = 0;
        for (int t = 0; t < kTaps; ++t) sum += Tap(d, len, lp, ip - 3 + t) * k[t];
        if (rd)
          for (int t = 0; t < kTaps; ++t) sum_r += Tap(rd, len, lp, ip - 3 + t) * k[t];
      }
      sum *= scale;
      sum_r *= scale;
      if (v.filter) {
        float y = v.fa * sum + v.fb * y1 + v.fc * y2;
        y2 = y1; y1 = y; sum = y;
        if (rd) { y = v.fa * sum_r + v.fb * y1r + v.fc * y2r; y2r = y1r; y1r = y; sum_r = y; }
      }
      if (!rd) sum_r = sum;
      const float out_l = sum * cl, out_r = sum_r * cr;
      mix[2 * f] += out_l;
      mix[2 * f + 1] += out_r;
      if (v.ramp) {
        cl += v.d_l; cr += v.d_r;
        if (--v.ramp == 0) {
          cl = v.tgt_l; cr = v.tgt_r;
          if (v.stop_after_ramp) { v.active = false; break; }
        }
      }
      if (!Advance(v, lp, 1)) {
        v.active = false;
        float tl = out_l * kTailFade, tr = out_r * kTailFade;
        for (int g = f + 1; g < frames; ++g) {
          mix[2 * g] += tl;
          mix[2 * g + 1] += tr;
          tl *= kTailFade;
          tr *= kTailFade;
        }
        tail_l_ += tl;
        tail_r_ += tr;
        break;
      }
      if (v.smp != smp) {  // a ProTracker sample swap took over at the loop end
        smp = v.smp;
        d = smp->data.data();
        rd = smp->right.empty() ? nullptr : smp->right.data();
        len = smp->Length();
        lp = ActiveLoop(v);
        limit = lp.on ? lp.end : len;
      }
    }
    v.cur_l = cl; v.cur_r = cr;
    v.y1 = y1; v.y2 = y2; v.y1r = y1r; v.y2r = y2r;
    if (!v.active && v.channel >= 0 && channels_[v.channel].voice == i) channels_[v.channel].voice = -1;
  }
}

void Player::Skip(int frames) {
  for (int i = 0; i < kMaxVoices; ++i) {
    Voice& v = voices_[i];
    if (!v.active) continue;
    if (v.stop_after_ramp || !v.smp) { v.active = false; continue; }
    v.cur_l = v.tgt_l; v.cur_r = v.tgt_r; v.ramp = 0;
    LoopView lp = ActiveLoop(v);
    if (song_.play.ping_pong_turns_early) lp.turn = kOne;
    if (!Advance(v, lp, frames)) v.active = false;
  }
}

void Player::Render(int16_t* out, int frames) {
  while (frames > 0) {
    int n = std::min(frames, kMixChunk);
    float* mix = mixbuf_.data();
    std::memset(mix, 0, sizeof(float) * 2 * n);
    int done = 0;
    while (done < n) {
      if (frames_left_in_tick_ == 0) {
        if (ended_ || !HasSong()) break;
        Tick();
        if (ended_) break;
        if (frames_left_in_tick_ == 0) continue;
      }
      int k = static_cast<int>(std::min<int64_t>(frames_left_in_tick_, n - done));
      Mix(mix + 2 * done, k);
      frames_left_in_tick_ -= k;
      played_frames_ += k;
      done += k;
    }
    const float g = gain_ * 32768.0f;
    for (int i = 0; i < 2 * n; ++i) {
      float x = mix[i] * g;
      x = std::clamp(x, -32768.0f, 32767.0f);
      out[i] = static_cast<int16_t>(std::lrint(x));
    }
    out += 2 * n;
    frames -= n;
  }
}

}  // namespace inmod
