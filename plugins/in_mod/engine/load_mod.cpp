// ProTracker-style modules: 4 to 32 channels with the usual signatures, and the older
// 15-sample files without one.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "plugins/in_mod/engine/loader.h"

namespace inmod {
namespace {

// A MOD sample's data: signed 8-bit, or ModPlug Tracker's 4-bit ADPCM, which that tracker
// could store in MOD files too ("ADPCM", then the 16-byte step table, two frames a byte).
void ReadModSampleData(Reader& r, size_t frames, std::vector<int16_t>* out) {
  if (frames > 0 && r.Has(5) && std::memcmp(r.Ptr(), "ADPCM", 5) == 0) {
    r.Skip(5);
    ReadAdpcm4(r, frames, out);
    return;
  }
  ReadPcm8(r, frames, true, false, out);
}

// Channel count from the signature at 1080, 0 when it is none we know.
int ChannelsFromSignature(const uint8_t* sig) {
  auto is = [&](const char* s) { return std::memcmp(sig, s, 4) == 0; };
  if (is("M.K.") || is("M!K!") || is("M&K!") || is("FLT4") || is("4CHN") || is("N.T.") ||
      is("FEST") || is("NSMS") || is("LARD"))
    return 4;
  if (is("CD61")) return 6;
  if (is("FLT8") || is("CD81") || is("OKTA") || is("OCTA")) return 8;
  // Digital Tracker: FA04, FA06, FA08.
  if (sig[0] == 'F' && sig[1] == 'A' && sig[2] == '0' && (sig[3] == '4' || sig[3] == '6' || sig[3] == '8'))
    return sig[3] - '0';
  if (sig[1] == 'C' && sig[2] == 'H' && sig[3] == 'N' && sig[0] >= '1' && sig[0] <= '9') return sig[0] - '0';
  if (std::isdigit(sig[0]) && std::isdigit(sig[1]) && sig[2] == 'C' && (sig[3] == 'H' || sig[3] == 'N'))
    return (sig[0] - '0') * 10 + (sig[1] - '0');
  if (sig[0] == 'T' && sig[1] == 'D' && sig[2] == 'Z' && sig[3] >= '1' && sig[3] <= '9') return sig[3] - '0';
  return 0;
}

// Soundtracker's 15-sample files have no signature; their header has to look like one. Names
// are free text (editors left carriage returns and stray bytes in them), so only values the
// tracker could not have written refuse the file: a volume above 64, a finetune beyond 15,
// a song length outside 1..128, a pattern number of 128 or more, a sample of more than 64 KiB
// words' worth of bytes past what a disk could hold, or names mostly made of control bytes.
bool LooksLikeSoundtracker(const uint8_t* data, size_t size) {
  if (size < 600) return false;
  // Soundtracker 2.6 and Ice Tracker files (31 samples, tracks instead of patterns) are not
  // 15-sample files whatever their first bytes look like.
  if (size >= 1468 && (std::memcmp(data + 1464, "MTN", 4) == 0 || std::memcmp(data + 1464, "IT10", 4) == 0))
    return false;
  int len = data[470];
  if (len == 0 || len > 128) return false;
  int odd = 0;
  for (int i = 0; i < 20; ++i) odd += data[i] != 0 && (data[i] < 32 || data[i] > 126);
  for (int i = 0; i < 15; ++i) {
    const uint8_t* sh = data + 20 + i * 30;
    if (sh[25] > 64 || sh[24] > 15) return false;
    for (int k = 0; k < 22; ++k) odd += sh[k] != 0 && (sh[k] < 32 || sh[k] > 126);
  }
  if (odd > 64) return false;  // of 350 name bytes: binary data, not a header
  for (int i = 0; i < len; ++i)
    if (data[472 + i] > 127) return false;
  return true;
}

int PeriodToNote(int period) {
  if (period <= 0) return 0;
  // Amiga period 856 is the first octave's C, which plays as C-3 of the model (note 37).
  int n = 37 + static_cast<int>(std::lround(12.0 * std::log2(856.0 / period)));
  return std::clamp(n, 1, 120);
}


}  // namespace

void ConvertModEffect(int fx, int prm, Cell* c) {
  c->param = static_cast<uint8_t>(prm);
  switch (fx) {
    case 0x0: c->fx = prm ? kFxArpeggio : kFxNone; break;
    case 0x1: c->fx = kFxPortaUp; break;
    case 0x2: c->fx = kFxPortaDown; break;
    case 0x3: c->fx = kFxTonePorta; break;
    case 0x4: c->fx = kFxVibrato; break;
    case 0x5: c->fx = kFxTonePortaVol; break;
    case 0x6: c->fx = kFxVibratoVol; break;
    case 0x7: c->fx = kFxTremolo; break;
    case 0x8: c->fx = kFxPan; break;
    case 0x9: c->fx = kFxOffset; break;
    case 0xA: c->fx = kFxVolSlide; break;
    case 0xB: c->fx = kFxJump; break;
    case 0xC: c->fx = kFxVolume; break;
    case 0xD: c->fx = kFxBreak; c->param = static_cast<uint8_t>((prm >> 4) * 10 + (prm & 15)); break;
    case 0xE: c->fx = kFxExtended; break;
    case 0xF: c->fx = prm >= 32 ? kFxTempo : kFxSpeed; break;
    default: c->fx = kFxNone; break;
  }
}

namespace {

// One 30-byte sample header (name, length and loop in words, finetune, volume); the sample's
// length in bytes.
uint32_t ReadSampleHeader(Reader& r, Sample* x) {
  x->name = r.Text(22);
  const uint32_t length = r.U16BE() * 2u;
  int ft = r.U8() & 15;
  if (ft > 7) ft -= 16;
  x->finetune = ft;
  x->c5speed = static_cast<int>(std::lround(8363.0 * std::exp2(ft / 96.0)));
  x->volume = std::min<int>(r.U8(), 64);
  uint32_t ls = r.U16BE() * 2u, ll = r.U16BE() * 2u;
  x->loop_start = ls;
  x->loop_end = ls + ll;
  x->loop = ll > 2;
  return length;
}

// Soundtracker 2.6 ("MTN\0") and Ice Tracker ("IT10") at 1464: the MOD header's samples,
// then the song length, the track count and per order four track numbers (one per channel);
// tracks of 64 rows of MOD cells follow, then the samples. Each order becomes a pattern.
bool ReadTrackModule(const uint8_t* data, size_t size, Song* song, std::string* why) {
  Reader r(data, size);
  *song = Song();
  Song& s = *song;
  s.format = Format::kMod;
  s.play = ModBehaviour();
  s.channels = 4;
  s.title = r.Text(20);
  s.samples.resize(31);
  std::vector<uint32_t> lengths(31);
  for (int i = 0; i < 31; ++i) {
    lengths[i] = ReadSampleHeader(r, &s.samples[i]);
  }
  const int song_len = std::min<int>(r.U8(), 128);
  const int tracks = r.U8();
  if (song_len == 0) return Refuse(why, "MOD (tracks): the order list is empty");
  constexpr size_t kTrackBytes = 64 * 4, kTracksAt = 1468;
  s.patterns.resize(song_len);
  for (int o = 0; o < song_len; ++o) {
    Pattern& pat = s.patterns[o];
    pat.rows = 64;
    pat.channels = 4;
    pat.cells.assign(64 * 4, Cell());
    for (int ch = 0; ch < 4; ++ch) {
      int t = data[952 + o * 4 + ch];
      size_t at = kTracksAt + kTrackBytes * t;
      if (t >= tracks || at + kTrackBytes > size) continue;  // missing: the channel rests
      for (int row = 0; row < 64; ++row) {
        const uint8_t* q = data + at + row * 4;
        Cell& c = pat.At(row, ch);
        int period = ((q[0] & 15) << 8) | q[1];
        c.instr = static_cast<uint8_t>((q[0] & 0xF0) | (q[2] >> 4));
        if (c.instr > 31) c.instr = 0;
        c.note = static_cast<uint8_t>(PeriodToNote(period));
        ConvertModEffect(q[2] & 15, q[3], &c);
      }
    }
    s.orders.push_back(static_cast<uint16_t>(o));
  }
  r.Seek(std::min(size, kTracksAt + kTrackBytes * tracks));
  for (int i = 0; i < 31; ++i) {
    ReadModSampleData(r, lengths[i], &s.samples[i].data);
    FixLoops(&s.samples[i]);
  }
  for (int c = 0; c < 64; ++c) {
    s.chan_pan[c] = ((c & 3) == 0 || (c & 3) == 3) ? 64 : 192;
    s.chan_vol[c] = 64;
  }
  s.play.amiga_limits = true;
  s.play.lone_sample_number = true;
  s.play.remember_lone_sample = true;
  s.mix_volume = 64;
  return true;
}

bool ReadMod(const uint8_t* data, size_t size, Song* song, std::string* why) {
  if (size < 600) return false;
  if (size >= 1468 && (std::memcmp(data + 1464, "MTN", 4) == 0 || std::memcmp(data + 1464, "IT10", 4) == 0))
    return ReadTrackModule(data, size, song, why);
  int channels = size >= 1084 ? ChannelsFromSignature(data + 1080) : 0;
  const bool flt8 = channels == 8 && std::memcmp(data + 1080, "FLT8", 4) == 0;
  // Digital Tracker keeps four more bytes (the pattern length) after its signature.
  const bool digital_tracker = channels && data[1080] == 'F' && data[1081] == 'A';
  int n_samples = channels ? 31 : 15;
  size_t header = channels ? (digital_tracker ? 1088 : 1084) : 600;
  if (!channels) {
    if (!LooksLikeSoundtracker(data, size)) return false;
    channels = 4;
  }
  if (channels < 1 || channels > 32) return Refuse(why, "MOD: channel count outside 1..32");
  Reader r(data, size);
  *song = Song();
  Song& s = *song;
  s.format = Format::kMod;
  s.play = ModBehaviour();
  // Digital Tracker and Octalyser: a pattern loop going back wins over a jump or break on its
  // row, whichever channel holds them.
  if (digital_tracker || (data[1080] == 'C' && data[1081] == 'D' && data[1083] == '1')) {
    s.play.jump_before_loop_wins = false;
  }
  s.channels = channels;
  r.Seek(0);
  s.title = r.Text(20);
  s.samples.resize(n_samples);
  std::vector<uint32_t> lengths(n_samples);
  size_t sample_bytes = 0;
  for (int i = 0; i < n_samples; ++i) {
    lengths[i] = ReadSampleHeader(r, &s.samples[i]);
    sample_bytes += lengths[i];
  }
  int song_len = r.U8();
  s.restart = r.U8();
  if (song_len == 0) return Refuse(why, "MOD: the order list is empty");
  song_len = std::min(song_len, 128);
  std::vector<uint16_t> orders(128);
  int n_pat_all = 0, n_pat_used = 0;
  for (int i = 0; i < 128; ++i) {
    orders[i] = r.U8() & 127;
    n_pat_all = std::max(n_pat_all, orders[i] + 1);
    if (i < song_len) n_pat_used = std::max(n_pat_used, orders[i] + 1);
  }
  if (flt8) {
    // Startrekker's eight channels: each order names the first of two four-channel patterns
    // (left half, right half), always an even one.
    for (auto& o : orders) o = static_cast<uint16_t>(o / 2);
    n_pat_all = (n_pat_all + 1) / 2;
    n_pat_used = (n_pat_used + 1) / 2;
  }
  s.orders.assign(orders.begin(), orders.begin() + song_len);
  // Soundtracker's byte after the song length is its tempo: 120 is the usual 50 Hz tick, any
  // other value sets the tick's timer to (240 - value) * 122 clocks of 1,773,447 Hz.
  if (n_samples == 15 && s.restart != 120 && s.restart > 0 && s.restart < 240) {
    int bpm = static_cast<int>(std::lround(1773447.0 / ((240 - s.restart) * 122.0)));
    if (bpm >= 32) s.initial_tempo = bpm;
  }
  if (s.restart >= song_len || s.restart == 127) s.restart = 0;
  size_t pat_bytes = static_cast<size_t>(channels) * 4 * 64;
  // ProTracker stores every pattern the whole order list names; some older trackers stored
  // only those the song plays. Take the count the file's size agrees with.
  int n_pat = n_pat_all;
  if (header + pat_bytes * n_pat_all + sample_bytes > size &&
      header + pat_bytes * n_pat_used + sample_bytes <= size)
    n_pat = n_pat_used;
  // A file cut short keeps the patterns that are whole; the others play empty, and samples
  // play as far as their data goes.
  int whole = static_cast<int>(std::min<size_t>(n_pat, (size - std::min(size, header)) / pat_bytes));
  if (whole == 0) return Refuse(why, "MOD: the file ends inside its first pattern");
  r.Seek(header);
  s.patterns.resize(n_pat);
  for (int p = 0; p < n_pat; ++p) {
    Pattern& pat = s.patterns[p];
    pat.rows = 64;
    pat.channels = channels;
    pat.cells.assign(64 * static_cast<size_t>(channels), Cell());
    if (p >= whole) continue;
    for (int row = 0; row < 64; ++row) {
      for (int ch = 0; ch < channels; ++ch) {
        // FLT8: the left half's 64 rows, then the right half's.
        if (flt8) r.Seek(header + pat_bytes * p + (ch / 4) * 1024 + row * 16 + (ch % 4) * 4);
        uint8_t b0 = r.U8(), b1 = r.U8(), b2 = r.U8(), b3 = r.U8();
        Cell& c = pat.At(row, ch);
        int period = ((b0 & 15) << 8) | b1;
        c.instr = static_cast<uint8_t>((b0 & 0xF0) | (b2 >> 4));
        if (c.instr > n_samples) c.instr = 0;
        c.note = static_cast<uint8_t>(PeriodToNote(period));
        ConvertModEffect(b2 & 15, b3, &c);
      }
    }
  }
  r.Seek(std::min(size, header + pat_bytes * n_pat));
  for (int i = 0; i < n_samples; ++i) {
    ReadModSampleData(r, lengths[i], &s.samples[i].data);
    FixLoops(&s.samples[i]);
  }
  for (int c = 0; c < 64; ++c) {
    // Amiga order L R R L, each side at a quarter in: hard left/right is tiring on headphones.
    s.chan_pan[c] = ((c & 3) == 0 || (c & 3) == 3) ? 64 : 192;
    s.chan_vol[c] = 64;
  }
  s.play.amiga_limits = channels == 4;
  s.play.lone_sample_number = true;
  s.play.remember_lone_sample = true;
  s.play.vblank_when_long = n_samples == 31;
  s.play.sample_swap_at_loop_end = size >= 1084 && (std::memcmp(data + 1080, "M.K.", 4) == 0 ||
                                               std::memcmp(data + 1080, "M!K!", 4) == 0);
  // ProTracker's own files (M.K., M!K!) time a new tempo from the row's second tick.
  s.play.tempo_from_next_tick = s.play.sample_swap_at_loop_end;
  // Four channels mix at 64 (the quarter-in panning leaves 3/4 on the louder side; this
  // restores it); other counts share the same headroom: 256 / channels, between 32 and 128.
  s.mix_volume = std::clamp(256 / channels, 32, 128);
  return true;
}

}  // namespace

bool LoadMod(const uint8_t* data, size_t size, Song* song, std::string* why) {
  if (ReadMod(data, size, song, why)) return true;
  *song = Song();  // a refused file leaves no part of a song behind
  return false;
}

}  // namespace inmod
