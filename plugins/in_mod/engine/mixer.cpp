// Mixer: 8-tap windowed-sinc polyphase resampling, loops (ping-pong and ProTracker's sample
// swap), volume ramps and the fade of a sample that ends off zero.
#include "plugins/in_mod/engine/player_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace inmod {

namespace {

// Polyphase windowed-sinc tables, one per cut-off: the mixer picks the table by the playback
// step so that samples played faster than the output rate are low-passed before decimation.
struct alignas(32) SincTables {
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
// `wrapped`: the loop has gone round once (a ping-pong loop: turned at its end), so the
// interpolation's taps before its start read the loop's end (a ping-pong loop: its mirror
// image from the start on, the start frame not repeated), as they do after its end its start.
struct LoopView { int64_t start, end; bool on, ping; int64_t turn = 1; bool wrapped = false; };

LoopView ActiveLoop(const Voice& v) {
  const Sample& s = *v.smp;
  LoopView lp{0, s.Length(), false, false};
  if (s.sus_loop && !v.key_off) lp = {s.sus_start, s.sus_end, true, s.sus_ping_pong};
  else if (s.loop) lp = {s.loop_start, s.loop_end, true, s.ping_pong};
  lp.wrapped = lp.on && v.looped;
  return lp;
}

// A voice whose step per output frame reaches the length of the forward loop it plays ends:
// each frame would land on the same few loop frames, an aliased buzz rather than the note.
inline bool OutrunsLoop(const Voice& v, const LoopView& lp) {
  return lp.on && !lp.ping && v.step >= ((lp.end - lp.start) << 32);
}

// The first frame whose taps all lie in plain sample data, not across a wrapped loop's start.
inline int64_t FirstPlainFrame(const LoopView& lp) { return lp.wrapped ? lp.start + 3 : 3; }

inline int16_t Tap(const int16_t* d, int64_t len, const LoopView& lp, int64_t j) {
  if (lp.on && j >= lp.end) {
    // Taps reach at most a few frames past the end, so a division is seldom needed.
    const int64_t ll = lp.end - lp.start;
    int64_t m = j - lp.end;
    if (lp.ping) {
      if (m >= 2 * ll) m %= 2 * ll;
      j = m < ll ? lp.end - 1 - m : lp.start + (m - ll);
    } else {
      j = m < ll ? lp.start + m : lp.start + (j - lp.start) % ll;
    }
  } else if (lp.ping && lp.wrapped && j < lp.start) {
    const int64_t ll = lp.end - lp.start;
    int64_t m = (lp.start - j) % (2 * ll);
    j = m < ll ? lp.start + m : lp.end - 1 - (m - ll);
  } else if (lp.wrapped && j < lp.start) {
    j = lp.end - 1 - (lp.start - 1 - j) % (lp.end - lp.start);
  }
  if (j < 0 || j >= len) return 0;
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
    if (v.backwards) {
      // Played backwards: below the loop start it goes on from the loop end; from beyond
      // the loop end (a reversed note starts at the sample's end) it runs down into the loop.
      if (v.pos < start) {
        const int64_t over = (start - v.pos) % len;
        v.pos = over ? end - over : start;
        v.looped = true;
      }
    } else if (v.pos >= end) {
      v.pos = start + (v.pos - start) % len;
      v.looped = true;
    }
    return true;
  }
  // Ping-pong: fold the position into the loop, tracking direction.
  for (int guard = 0; guard < 4; ++guard) {
    if (!v.backwards && v.pos >= end) {
      int64_t over = (v.pos - end) % (2 * len);
      if (over < len) { v.pos = end - lp.turn - over; v.backwards = true; v.looped = true; }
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

// Where a run reads each frame's eight taps, and how its position moves on. A straight run
// stays clear of the sample's ends and reads the sample itself. A looping run (a forward loop)
// wraps at the loop's end within the run, and reads the taps near the sample's start and
// around the loop's seam from small copies of what the careful path reads there.
template <bool kLooping>
struct TapCursor {
  const int16_t* d;
  int64_t step;
  // 32.32 loop end and length; first seam frame; the loop start, whose first taps read the
  // loop's end (the cursor runs a loop that has gone round once)
  int64_t end = 0, len = 0, seam_from = 0, head_from = 0;
  alignas(16) int16_t head[16], seam[16];

  TapCursor(const int16_t* data, int64_t st) : d(data), step(st) {}
  TapCursor(const int16_t* data, int64_t st, int64_t n, const LoopView& lp) : d(data), step(st) {
    end = lp.end << 32;
    len = (lp.end - lp.start) << 32;
    seam_from = lp.end - 5;
    head_from = lp.start;
    for (int i = 0; i < 16; ++i) {
      head[i] = Tap(data, n, lp, lp.start + i - 3);
      seam[i] = Tap(data, n, lp, lp.end - 8 + i);
    }
  }
  const int16_t* At(int64_t pos) const {
    const int64_t ip = pos >> 32;
    if (kLooping) {
      if (ip >= seam_from) return seam + (ip - seam_from);
      if (ip < head_from + 3) return head + (ip - head_from);
    }
    return d + ip - 3;
  }
  int64_t Next(int64_t pos) const {
    pos += step;
    if (kLooping && pos >= end) pos -= len;  // a step is shorter than the loop
    return pos;
  }
  int64_t Skip(int64_t pos, int64_t frames) const {
    pos += frames * step;
    if (kLooping && pos >= end) pos = (end - len) + (pos - (end - len)) % len;
    return pos;
  }
};

// The kernel is taken at the nearest of its phases, not the one below: a sample played
// backwards then reads the mirror image of the kernel it reads forwards, so a ping-pong loop
// sounds as its unrolled forward copy does. The taps are read from the frame that phase
// belongs to (a phase rounding up to a whole frame reads the next frame at phase 0).
constexpr int64_t kHalfPhase = int64_t(1) << (31 - kPhaseBits);
inline uint32_t PhaseOf(int64_t pos) { return static_cast<uint32_t>(pos + kHalfPhase) >> (32 - kPhaseBits); }

// The resonant filter's state is held within a limit, as the reference's integer filter's is:
// at high resonance its peak would otherwise grow far louder than the sample. The value that
// feeds back is limited, the one played is not (it may overshoot by a step). The limit is
// twice the full scale, for 8-bit and 16-bit samples alike (measured).
inline float FilterLimit(const Sample&) { return 2.0f; }
inline float FilterStep(float y, float lim) { return std::clamp(y, -lim, lim); }

// A run's voice state, carried from frame to frame.
struct RunState {
  int64_t pos;
  float cl, cr, dl, dr;  // volumes and their ramp steps
  bool filt, hp;  // resonant filter on; high-pass (the input less the low-pass)
  float flim;      // the bound of the filter's fed-back value
  float fa, fb, fc, y1, y2;
};

#if defined(__SSE2__)
// The eight products of one frame's taps and coefficients, as taps 0-3 and 4-7.
inline void Products(const int16_t* q, const float* k, __m128* lo, __m128* hi) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  // Sign-extend the 16-bit taps to 32 bits (each in the high half of a pair, shifted down).
  *lo = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16)), _mm_load_ps(k));
  *hi = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16)), _mm_load_ps(k + 4));
}

// Filter sums of four frames at once; `pos` moves on past them. Each lane takes the very steps
// of the one-frame sum (products in tap order, added from the first tap on, then scaled), so
// the output does not change by a bit; the four frames' taps are turned into tap rows for that.
template <bool kLooping>
inline __m128 FourSums(const TapCursor<kLooping>& c, const float (*coefs)[kTaps], int64_t* pos, __m128 scale) {
  __m128 lo[4], hi[4];
  int64_t p = *pos;
  Products(c.At(p + kHalfPhase), coefs[PhaseOf(p)], &lo[0], &hi[0]);
  p = c.Next(p);
  Products(c.At(p + kHalfPhase), coefs[PhaseOf(p)], &lo[1], &hi[1]);
  p = c.Next(p);
  Products(c.At(p + kHalfPhase), coefs[PhaseOf(p)], &lo[2], &hi[2]);
  p = c.Next(p);
  Products(c.At(p + kHalfPhase), coefs[PhaseOf(p)], &lo[3], &hi[3]);
  *pos = c.Next(p);
  _MM_TRANSPOSE4_PS(lo[0], lo[1], lo[2], lo[3]);
  _MM_TRANSPOSE4_PS(hi[0], hi[1], hi[2], hi[3]);
  __m128 sum = _mm_add_ps(lo[0], lo[1]);
  sum = _mm_add_ps(sum, lo[2]);
  sum = _mm_add_ps(sum, lo[3]);
  sum = _mm_add_ps(sum, hi[0]);
  sum = _mm_add_ps(sum, hi[1]);
  sum = _mm_add_ps(sum, hi[2]);
  sum = _mm_add_ps(sum, hi[3]);
  return _mm_mul_ps(sum, scale);
}
#endif

// Mixes frames [f, e) of a run: no bounds or loop checks beyond what the cursor does.
template <bool kLooping>
void MixRun(const TapCursor<kLooping>& c, const float (*coefs)[kTaps], float* mix, int64_t f, int64_t e,
            RunState& r) {
  const float scale = 1.0f / 32768.0f;
  float cl = r.cl, cr = r.cr, y1 = r.y1, y2 = r.y2;
  const float dl = r.dl, dr = r.dr, fa = r.fa, fb = r.fb, fc = r.fc;
  const bool filt = r.filt, hp = r.hp;
  const float flim = r.flim;
  // One step of the resonant filter, in the careful path's order of operations.
  auto filter = [&](float x) {
    const float y = fa * x + fb * y1 + fc * y2;
    y2 = y1;
    y1 = FilterStep(y, flim);
    return hp ? x - y : y;
  };
  int64_t pos = r.pos;
  if (!filt && cl == 0 && cr == 0 && dl == 0 && dr == 0) {
    // Silent at both sides and staying so: only the position moves on (a sum times zero
    // would leave the mix as it is).
    r.pos = c.Skip(pos, e - f);
    return;
  }
#if defined(__SSE2__)
  const __m128 vscale = _mm_set1_ps(scale);
  for (; f + 4 <= e; f += 4) {
    __m128 sum = FourSums(c, coefs, &pos, vscale);
    if (filt) {
      alignas(16) float s4[4];
      _mm_store_ps(s4, sum);
      for (float& x : s4) x = filter(x);
      sum = _mm_load_ps(s4);
    }
    // The volume of each of the four frames, stepped frame by frame as a ramp does.
    const float cl1 = cl + dl, cl2 = cl1 + dl, cl3 = cl2 + dl;
    const float cr1 = cr + dr, cr2 = cr1 + dr, cr3 = cr2 + dr;
    const __m128 l = _mm_mul_ps(sum, _mm_setr_ps(cl, cl1, cl2, cl3));
    const __m128 rr = _mm_mul_ps(sum, _mm_setr_ps(cr, cr1, cr2, cr3));
    cl = cl3 + dl;
    cr = cr3 + dr;
    float* m = mix + 2 * f;
    _mm_storeu_ps(m, _mm_add_ps(_mm_loadu_ps(m), _mm_unpacklo_ps(l, rr)));
    _mm_storeu_ps(m + 4, _mm_add_ps(_mm_loadu_ps(m + 4), _mm_unpackhi_ps(l, rr)));
  }
#endif
  for (; f < e; ++f) {
    const int16_t* q = c.At(pos + kHalfPhase);
    const float* k = coefs[PhaseOf(pos)];
    float sum = (q[0] * k[0] + q[1] * k[1] + q[2] * k[2] + q[3] * k[3] + q[4] * k[4] + q[5] * k[5] +
                 q[6] * k[6] + q[7] * k[7]) * scale;
    if (filt) sum = filter(sum);
    mix[2 * f] += sum * cl;
    mix[2 * f + 1] += sum * cr;
    cl += dl;
    cr += dr;
    pos = c.Next(pos);
  }
  r.pos = pos;
  r.cl = cl; r.cr = cr; r.y1 = y1; r.y2 = y2;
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
    if (OutrunsLoop(v, lp)) {
      v.active = false;
      if (v.channel >= 0 && channels_[v.channel].voice == i) channels_[v.channel].voice = -1;
      continue;
    }
    double step_f = static_cast<double>(v.step) / kOne;
    int table = step_f <= 1.0 ? 0 : step_f <= 1.4 ? 1 : step_f <= 2.0 ? 2 : 3;
    const float (*coefs)[kTaps] = sinc.coef[table];
    float cl = v.cur_l, cr = v.cur_r;
    float y1 = v.y1, y2 = v.y2, y1r = v.y1r, y2r = v.y2r;
    const float scale = 1.0f / 32768.0f;
    int64_t limit = lp.on ? lp.end : len;
    const Sample* smp = v.smp;
    const float flim = FilterLimit(*smp);
    // A stereo sample: its right channel feeds the right side through the same taps.
    const int16_t* rd = smp->right.empty() ? nullptr : smp->right.data();
    for (int f = 0; f < frames; ++f) {
      // Fast run: forward, and neither bounds nor loop checks needed per frame: all eight taps
      // inside the sample and no loop end before the run ends, or a forward loop that has gone
      // round once, whose turn the cursor handles (before that, the taps before the loop start
      // still read the data there). A volume ramp runs along up to its last frame, which the
      // careful path below finishes. A stereo sample's two channels take the careful path.
      const bool looping = lp.on && !lp.ping && lp.wrapped && !v.swap &&
                           v.step < ((lp.end - lp.start) << 32) && v.pos >= (lp.start << 32) &&
                           v.pos < (lp.end << 32);
      if (!rd && v.ramp != 1 && !v.backwards && v.step > 0 &&
          (looping || ((v.pos >> 32) >= FirstPlainFrame(lp) && limit > 5))) {
        int64_t n = frames - f;
        if (!looping) {
          int64_t room = ((limit - 5) << 32) - v.pos;
          n = std::min<int64_t>(n, room > 0 ? room / v.step : 0);
        }
        if (v.ramp) n = std::min<int64_t>(n, v.ramp - 1);
        if (n > 0) {
          RunState r{v.pos, cl, cr, v.ramp ? v.d_l : 0.0f, v.ramp ? v.d_r : 0.0f, v.filter,
                     v.filter_hp, flim, v.fa, v.fb, v.fc, y1, y2};
          if (v.ramp) v.ramp -= static_cast<int>(n);
          if (looping) MixRun(TapCursor<true>(d, v.step, len, lp), coefs, mix, f, f + n, r);
          else MixRun(TapCursor<false>(d, v.step), coefs, mix, f, f + n, r);
          f += static_cast<int>(n);
          v.pos = r.pos;
          cl = r.cl; cr = r.cr; y1 = r.y1; y2 = r.y2;
          if (f >= frames) break;
        }
      }
      const int64_t ip = (v.pos + kHalfPhase) >> 32;
      const float* k = coefs[PhaseOf(v.pos)];
      float sum, sum_r = 0;
      if (ip >= FirstPlainFrame(lp) && ip + 4 < (lp.on ? lp.end : len)) {
        const int16_t* q = d + ip - 3;
        sum = q[0] * k[0] + q[1] * k[1] + q[2] * k[2] + q[3] * k[3] + q[4] * k[4] + q[5] * k[5] +
              q[6] * k[6] + q[7] * k[7];
        if (rd) sum_r = Dot8(rd + ip - 3, k);
      } else {
        sum = 0;
        for (int t = 0; t < kTaps; ++t) sum += static_cast<float>(Tap(d, len, lp, ip - 3 + t)) * k[t];
        if (rd)
          for (int t = 0; t < kTaps; ++t) sum_r += static_cast<float>(Tap(rd, len, lp, ip - 3 + t)) * k[t];
      }
      sum *= scale;
      sum_r *= scale;
      if (v.filter) {
        const float y = v.fa * sum + v.fb * y1 + v.fc * y2;
        y2 = y1; y1 = FilterStep(y, flim); sum = v.filter_hp ? sum - y : y;
        if (rd) {
          const float yr = v.fa * sum_r + v.fb * y1r + v.fc * y2r;
          y2r = y1r; y1r = FilterStep(yr, flim); sum_r = v.filter_hp ? sum_r - yr : yr;
        }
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
      if (v.looped && !lp.wrapped && lp.on) lp.wrapped = true;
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
    if (OutrunsLoop(v, lp) || !Advance(v, lp, frames)) v.active = false;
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
    int i = 0;
#if defined(__SSE2__)
    // Four values at a time: the conversion rounds to nearest-even as lrint does (the default
    // rounding mode), and the values are clamped first, so the saturating pack never clips.
    const __m128 vg = _mm_set1_ps(g), lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f);
    for (; i + 8 <= 2 * n; i += 8) {
      const __m128 a = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(mix + i), vg), lo), hi);
      const __m128 b = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(mix + i + 4), vg), lo), hi);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
    }
#endif
    for (; i < 2 * n; ++i) {
      float x = mix[i] * g;
      x = std::clamp(x, -32768.0f, 32767.0f);
      out[i] = static_cast<int16_t>(std::lrint(x));
    }
    out += 2 * n;
    frames -= n;
  }
}

}  // namespace inmod
