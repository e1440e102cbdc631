/*
 * Turns a module image into an order list, channel settings and 64-row patterns, then plays them
 * tick by tick on the synthesizer. Load fills module_ and copies its parameters into synth_; Start
 * must follow, since it sets up the sequencer and lets rows begin. RenderFloat is the clock: it
 * calls Tick whenever the last tick's samples are used up, Tick starts a row once enough ticks
 * have passed, and StartRow hands the cells to the note and effect code. Effects change channel
 * state, the synthesizer, or flags such as jumpFlag_ that StartRow evaluates after the last
 * channel.
 */
#include "plugins/in_z0rba/Track.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace z0rba {

const uint8_t kSignatureV1[8] = {'Z', '0', 'R', 'B', 'A', '0', 'O', 'K'};
const uint8_t kSignatureV2[8] = {'Z', '0', 'R', 'B', 'A', 0x01, 0x00, 0x01};

bool TCell::operator==(const TCell& o) const {
  return note == o.note && volume == o.volume && cmd1 == o.cmd1 && par1 == o.par1 &&
         cmd2 == o.cmd2 && par2 == o.par2;
}

namespace {

// A cursor over the file image; every read past the end yields zero bytes.
struct TReader {
  const uint8_t* data;
  size_t size;
  // Stays at or below size, so size - pos cannot wrap around.
  size_t pos = 0;

  uint8_t U8() {
    uint8_t v = pos < size ? data[pos] : 0;
    if (pos < size) ++pos;
    else pos = size;  // stay at the end: what follows reads as zeros
    return v;
  }
  uint16_t U16() {
    // The low byte is read in a statement of its own: C++ does not fix the order in which the two
    // operands of | are evaluated.
    uint16_t lo = U8();
    return static_cast<uint16_t>(lo | (U8() << 8));
  }
  uint32_t U32() {
    uint32_t v = 0;
    for (int b = 0; b < 4; ++b) v |= uint32_t(U8()) << (8 * b);
    return v;
  }
  // Copies n bytes (zeros past the end) into out.
  void Bytes(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = U8();
  }
  void Skip(size_t n) { pos = n < size - pos ? pos + n : size; }
  // A u32-length text: the bytes that exist (zeros past the end add nothing to a C text).
  std::string Text() {
    uint32_t len = U32();
    size_t have = size - pos;
    size_t take = len < have ? len : have;
    std::string s(reinterpret_cast<const char*>(data + pos), take);
    pos += take;
    return s;
  }
};

// Decodes one channel's code stream into 64 cells.
void DecodeChannel(TReader& r, TCell col[kRows]) {
  const TCell empty;
  TCell running;
  int row = 0;
  while (row < kRows) {
    uint8_t c = r.U8();
    if (c == 0x80) {
      running = empty;
      col[row++] = empty;
    } else if (c > 0x80) {
      int m = c - 0x80;
      // Copying runs row by row, so the source may overlap the target: at row 4, a count of 3 and
      // a distance of 1 fill rows 4 to 6 with row 3. The last copied cell becomes the running one.
      // Distance 0 reads the target itself, which the caller has cleared.
      int back = r.U8();
      for (int i = 0; i < m && row < kRows; ++i, ++row) {
        int src = row - back;
        // A source before row 0 lies outside the pattern: it reads as an empty cell.
        running = src >= 0 ? col[src] : empty;
        col[row] = running;
      }
    } else {
      // Bits 0 to 5 say which fields follow; the others keep their running value. Bit 6 adds a
      // repeat count: 0x43, 25, 40, 3 puts note 25 at volume 40 into three rows. A count of 0
      // changes the running cell without filling a row.
      uint8_t* fields[6] = {&running.note, &running.volume, &running.cmd1,
                            &running.par1, &running.cmd2,   &running.par2};
      for (int b = 0; b < 6; ++b)
        if (c & (1 << b)) *fields[b] = r.U8();
      int k = (c & 0x40) ? r.U8() : 1;
      for (int i = 0; i < k && row < kRows; ++i) col[row++] = running;
    }
  }
}

}  // namespace

// ---- Module ----

TModule::TModule() { Reset(); }

void TModule::Reset() {
  version = 0;
  params.SetDefaults();
  editor[0] = 4;
  editor[1] = 16;
  editor[2] = editor[3] = 0;
  channelCount = 0;
  for (int c = 0; c < kVoices; ++c) {
    settings[c] = TChannelSetting();
    names[c].clear();
  }
  orderCount = 0;
  std::memset(orders, 0, sizeof orders);
  // Laid out by pattern, then row, then channel, as Cell() computes its index. Parse skips empty
  // patterns and relies on the cells being blank already.
  cells.assign(static_cast<size_t>(kPatterns) * kRows * kVoices, TCell());
  restart = 0;
  title.clear();
  text2.clear();
  text3.clear();
}

// Resetting first means a rejected image leaves a default module with version 0. Only the
// signature decides the result: a file cut off after it still returns true, with zeros for what is
// absent.
bool TModule::Parse(const uint8_t* data, size_t size) {
  Reset();
  if (size < 8) return false;
  int v;
  if (std::memcmp(data, kSignatureV1, 8) == 0) v = 1;
  else if (std::memcmp(data, kSignatureV2, 8) == 0) v = 2;
  else return false;

  TReader r{data, size};
  r.pos = 8;
  version = v;
  uint8_t block[kParamBlockSize];
  int blockSize = v == 2 ? kParamBlockSize : kParamPart1Size;
  r.Bytes(block, blockSize);
  params.ReadBytes(block, blockSize);
  r.Bytes(editor, 4);

  channelCount = r.U8();
  for (int c = 0; c < channelCount; ++c) {
    // A zero flag means nothing is stored for this channel and the defaults from Reset stay.
    // Records of surplus channels must still be read in full, or everything after them would be
    // taken from the wrong offset.
    if (r.U8() == 0) continue;
    uint8_t s[3];
    r.Bytes(s, 3);
    if (c < kVoices) settings[c] = TChannelSetting{s[0], s[1], s[2]};
  }
  for (int c = 0; c < channelCount; ++c) {
    if (r.U8() == 0) continue;
    // One byte more than is read, so that a name using all 25 bytes still ends in a zero.
    char name[26] = {};
    r.Bytes(reinterpret_cast<uint8_t*>(name), 25);
    if (c < kVoices) names[c] = name;
  }

  orderCount = r.U16();
  for (int i = 0; i < orderCount; ++i) {
    uint8_t o = r.U8();
    if (i < kMaxOrders) orders[i] = o;  // entries beyond 256 are read past and dropped
  }

  TCell col[kRows];
  for (int p = 0; p < kPatterns; ++p) {
    if (r.U8() == 0) continue;  // empty pattern
    for (int c = 0; c < channelCount; ++c) {
      for (TCell& cell : col) cell = TCell();
      DecodeChannel(r, col);
      if (c >= kVoices) continue;  // channels beyond 16 are decoded and dropped
      for (int row = 0; row < kRows; ++row) Cell(p, row, c) = col[row];
    }
  }

  restart = r.U8();
  title = r.Text();
  text2 = r.Text();
  text3 = r.Text();
  return true;
}

// On a read error the result is false, but out keeps the bytes read so far.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out) {
  out->clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t chunk[65536];
  size_t n;
  bool ok = true;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + n);
  // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart.
  if (std::ferror(f)) ok = false;
  std::fclose(f);
  return ok;
}

bool TModule::LoadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) {
    // Parse, which would do the reset, is not reached here, so the previous module has to be
    // cleared explicitly.
    Reset();
    return false;
  }
  return Parse(bytes.data(), bytes.size());
}

// ---- Track ----

TTrack::TTrack() { Reset(); }

void TTrack::Reset() {
  module_.Reset();
  synth_.Params() = module_.params;
  synth_.Reset();
  playing_ = false;
  songEnded_ = false;
}

bool TTrack::Load(const uint8_t* data, size_t size) {
  Reset();
  bool ok = module_.Parse(data, size);
  // The synthesizer works on its own copy, so effects that change parameters during play leave
  // module_.params as loaded.
  synth_.Params() = module_.params;
  for (int c = 0; c < kVoices; ++c) synth_.Params().Pan[c] = 128;
  synth_.Reset();
  return ok;
}

bool TTrack::LoadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) {
    Reset();
    return false;
  }
  return Load(bytes.data(), bytes.size());
}

void TTrack::Start() {
  synth_.Reset();
  speed_ = 6;
  tempo_ = 125;
  // With the counter already at the speed, the very first Tick passes the threshold and starts row
  // 0 at once.
  tickCounter_ = speed_;
  samplesPerTick_ = SamplesPerTickAt(tempo_);
  synth_.SetSamplesPerTick(samplesPerTick_);
  samplesLeft_ = 0;
  curPos_ = nextPos_ = curRow_ = nextRow_ = 0;
  patternDelay_ = fineDelay_ = 0;
  breakFlag_ = jumpFlag_ = loopSetThisRow_ = false;
  breakRow_ = jumpPos_ = 0;
  std::memset(visits_, 0, sizeof visits_);
  songEnded_ = false;
  for (TChannel& ch : channels_) ch = TChannel();
  // Pan effects write into the synthesizer's parameters, so a replay has to put the centre value
  // back.
  for (int c = 0; c < kVoices; ++c) synth_.Params().Pan[c] = 128;
  tremoloSeed_ = 1;
  playing_ = true;
}

// samplesLeft_ outlives the call, so ticks need not line up with blocks. At 882 samples per tick,
// a first call for 576 frames leaves 306; the next one renders those, runs a tick and takes 270
// from it.
void TTrack::RenderFloat(float* out, int frames) {
  int done = 0;
  while (done < frames) {
    if (samplesLeft_ == 0) Tick();
    int n = samplesLeft_ < frames - done ? samplesLeft_ : frames - done;
    samplesLeft_ -= n;
    synth_.Render(out + 2 * done, n);
    done += n;
  }
}

void TTrack::RenderBlock(void* buffer) {
  float* f = static_cast<float*>(buffer);
  RenderFloat(f, kBlockFrames);
  uint8_t* bytes = static_cast<uint8_t*>(buffer);
  // In place: sample i's 16 bits land at or before the float they come from.
  for (int i = 0; i < kBlockFrames * 2; ++i) {
    float x;
    std::memcpy(&x, bytes + 4 * i, 4);
    float v = x * 32767.0f;
    // A NaN compares false with both limits and would pass the clamp below; converting it to an
    // integer is undefined.
    if (v != v) v = 0.0f;
    v = v < -32767.0f ? -32767.0f : (v > 32767.0f ? 32767.0f : v);
    // Round half to even: within +-32767 adding and removing 1.5 * 2^23 leaves the nearest
    // integer (the default rounding mode), without a library call (nearbyintf is an x87
    // control-word dance in the 32-bit runtime, slower than rendering a voice).
    int16_t s = static_cast<int16_t>((v + 12582912.0f) - 12582912.0f);
    std::memcpy(bytes + 2 * i, &s, 2);
  }
}

void TTrack::Tick() {
  tickCounter_ += 1;
  // The counter is 0 on the tick that starts a row, so speed 6 gives ticks 0 to 5. A pattern delay
  // of 2 stretches that to 18 ticks, and a fine delay of 3 to 21.
  if (tickCounter_ >= speed_ * (patternDelay_ + 1) + fineDelay_ && playing_) StartRow();
  for (int c = 0; c < kVoices; ++c) {
    TickEffect(c, channels_[c].fx[0]);
    TickEffect(c, channels_[c].fx[1]);
  }
  // Computed after the effects, so a tempo command already sets the length of the tick it appears
  // on. Tempo 125 gives 882 samples.
  samplesPerTick_ = SamplesPerTickAt(tempo_);
  synth_.SetSamplesPerTick(samplesPerTick_);
  samplesLeft_ = samplesPerTick_;
}

void TTrack::StartRow() {
  tickCounter_ = patternDelay_ = fineDelay_ = 0;
  loopSetThisRow_ = false;
  // Re-entering a position counted before marks the song as ended, though playback goes on. A
  // pattern loop stays at its position and so does not count as a visit.
  if (nextPos_ != curPos_) {
    curPos_ = nextPos_;
    if (visits_[curPos_] != 0) songEnded_ = true;
    if (visits_[curPos_] < 0x7FFFFFFF) visits_[curPos_] += 1;
  }
  curRow_ = nextRow_;

  // Order entry 0xFE is skipped and 0xFF leads to the restart position. If that holds 0xFF too,
  // position 0 is used; whatever it contains is a valid index, since there are 256 patterns.
  int p = module_.orders[curPos_];
  while (p == 0xFE && curPos_ != 255) {
    curPos_ += 1;
    p = module_.orders[curPos_];
  }
  if (p == 0xFF) {
    curPos_ = module_.restart;
    p = module_.orders[curPos_];
    if (p == 0xFF) {
      curPos_ = 0;
      p = module_.orders[0];
    }
    songEnded_ = true;
  }
  // The rows that follow continue at the position actually played: without this, a skipped or
  // restarted position would be entered again on the next row and end the song at once.
  nextPos_ = curPos_;

  for (int c = 0; c < kVoices; ++c) {
    const TCell& cell = module_.Cell(p, curRow_, c);
    TChannel& ch = channels_[c];
    // Only command and parameter are replaced. The rest of the effect state, such as the tremolo
    // position, the loop counters and the retrigger count, carries over from row to row in each
    // column.
    ch.fx[0].cmd = cell.cmd1;
    ch.fx[0].param = cell.par1;
    ch.fx[1].cmd = cell.cmd2;
    ch.fx[1].param = cell.par2;
    ProcessRow(c, cell);
  }

  // Remembered because the flag is cleared before the jump is handled. With both set, the jump
  // picks the position and the break the row: jump 5 with break 16 continues at position 5, row
  // 16. A jump alone goes to row 0.
  bool hadBreak = breakFlag_;
  if (!breakFlag_ && !jumpFlag_) {
    nextRow_ = (curRow_ + 1) % kRows;
    if (nextRow_ == 0) nextPos_ = (curPos_ + 1) & 255;
  }
  if (breakFlag_) {
    nextRow_ = breakRow_ % kRows;
    nextPos_ = (curPos_ + 1) & 255;
    breakFlag_ = false;
  }
  if (jumpFlag_) {
    if (!hadBreak) nextRow_ = 0;
    nextPos_ = jumpPos_;
    jumpFlag_ = false;
  }
}

void TTrack::ProcessNote(int c, const TCell& cell) {
  TChannel& ch = channels_[c];
  const TChannelSetting& set = module_.settings[c];
  if (set.enabled == 0) return;
  if (set.mute != 0) {
    synth_.NoteOn(c, 128);
    ch.volume = 0;
    synth_.SetVolume(c, 0);
    return;
  }
  // Without a note, a volume of 0 to 64 changes the sounding voice and a larger one leaves it
  // alone. With a note, a larger one means full volume, 64.
  if (cell.note == 0) {
    if (cell.volume <= 64) {
      ch.volume = cell.volume;
      synth_.SetVolume(c, ch.volume);
    }
  } else if (cell.note <= 253) {
    // ch.note keeps the cell's numbering, which starts at 1, while the synthesizer counts from 0.
    ch.note = cell.note;
    synth_.NoteOn(c, cell.note - 1);
    ch.volume = cell.volume <= 64 ? cell.volume : 64;
    synth_.SetVolume(c, ch.volume);
  } else {
    ch.note = cell.note;
    synth_.NoteOn(c, 128);
  }
}

void TTrack::ProcessRow(int c, const TCell& cell) {
  TChannel& ch = channels_[c];
  // A note delay (0x13 Dl with l > 0) holds the row's note back until tick l.
  bool delayed = false;
  for (const TEffect& e : ch.fx)
    if (e.cmd == kCmdExtended && (e.param >> 4) == kExtNoteDelay && (e.param & 15) > 0) delayed = true;
  if (delayed) {
    ch.delayed = cell;
    // Silences the voice until TickEffect passes the stored cell to ProcessNote. If the row ends
    // before tick l, the note is never played: at speed 6 the last tick is 5.
    if (module_.settings[c].enabled != 0) synth_.NoteOn(c, 128);
  } else {
    ProcessNote(c, cell);
  }
  // Row effects come after the note because tremolo and arpeggio start from the volume and note it
  // has just set.
  RowEffect(c, ch.fx[0]);
  RowEffect(c, ch.fx[1]);
}

// Parameter 0 marks the start row, any other value is the number of jumps back. With 3, the count
// goes 2, 1, 0 with a jump each time, and the fourth pass clears loopActive and moves on, so the
// section plays four times.
void TTrack::PatternLoop(TEffect& e, int l) {
  // Once one loop has jumped on this row, the others wait; their counters stay untouched.
  if (loopSetThisRow_) return;
  bool jumpBack = false;
  if (l == 0) {
    if (!e.loopActive) e.loopRow = curRow_;
  } else if (!e.loopActive) {
    e.loopCount = l - 1;
    e.loopActive = true;
    jumpBack = true;
  } else if (e.loopCount == 0) {
    e.loopActive = false;
  } else {
    e.loopCount -= 1;
    jumpBack = true;
  }
  if (jumpBack) {
    // Break and jump together let StartRow land on a chosen row of the current position.
    breakFlag_ = true;
    breakRow_ = e.loopRow;
    jumpFlag_ = true;
    jumpPos_ = curPos_;
    loopSetThisRow_ = true;
  }
}

void TTrack::RowEffect(int c, TEffect& e) {
  TChannel& ch = channels_[c];
  const int x = e.param, h = x >> 4, l = x & 15;
  switch (e.cmd) {
    case kCmdSpeed: speed_ = x + 1; break;
    case kCmdPositionJump: jumpFlag_ = true; jumpPos_ = x; break;
    case kCmdPatternBreak: breakFlag_ = true; breakRow_ = x; break;
    case kCmdSecondDetune: synth_.SetSecondDetune(c, x); break;
    case kCmdTremolo:
      e.tremBase = ch.volume;
      // A zero nibble keeps the earlier speed or depth. Bit 2 of the control value lets the wave
      // run on instead of restarting with the row.
      if (h > 0) e.tremSpeed = h;
      if (l > 0) e.tremDepth = l;
      if (!(e.tremControl & 4)) e.tremPos = 0;
      break;
    case kCmdArpeggio: {
      int n = ch.note;
      e.arp[0] = n < 127 ? n : 127;
      e.arp[1] = n + h < 127 ? n + h : 127;
      e.arp[2] = n + l < 127 ? n + l : 127;
      e.arpStep = 0;
      break;
    }
    case kCmdFmFeedback: synth_.SetFmFeedback(c, x); break;
    case kCmdFineTune: synth_.SetFineTune(c, x); break;
    // Goes to the synthesizer only: ch.volume keeps its value, and a later volume slide continues
    // from there.
    case kCmdVoiceVolume: synth_.SetVolume(c, x < 63 ? x : 63); break;
    case kCmdBoost: synth_.SetBoost(c, x); break;
    case kCmdPhase: synth_.SetPhase(c, x); break;
    case kCmdRetrigger: RetriggerStep(c, e); break;
    case kCmdRawNote: synth_.RawNote(c, x); break;
    case kCmdExtended:
      switch (h) {
        case kExtFormant: synth_.SetFormant(c, l); break;
        case kExtClip: synth_.SetClip(c, l); break;
        case kExtDelay: synth_.SetDelay(c, l); break;
        case kExtTremoloControl: e.tremControl = l & 7; break;
        case kExtFineDelay: fineDelay_ = l; break;
        case kExtWaveform: synth_.SetWaveform(c, l); break;
        case kExtPatternLoop: PatternLoop(e, l); break;
        case kExtPatternDelay: patternDelay_ = l; break;
        case kExtCopyVoice: synth_.Copy(l, c); break;
        default: break;  // C and D act on ticks
      }
      break;
    // SamplesPerTickAt divides by the tempo, so 0 must not get through.
    case kCmdTempo: tempo_ = x == 0 ? 1 : x; break;
    case kCmdDelayModDepth: synth_.SetDelayModDepth(c, x); break;
    case kCmdQ1: synth_.SetQ1(c, x); break;
    case kCmdQ2: synth_.SetQ2(c, x); break;
    case kCmdPan: synth_.Params().Pan[c] = static_cast<uint8_t>(x); break;
    case kCmdF1: synth_.SetF1(c, x); break;
    case kCmdF2: synth_.SetF2(c, x); break;
    case kCmdBass:
      switch (h) {
        case kBassSubWave: synth_.SetBassSubWave(c, l); break;
        case kBassAccent: synth_.SetBassAccent(c, l); break;
        case kBassSlide: synth_.SetBassSlide(c, l); break;
        case kBassGateCut: synth_.SetBassGateCut(c, l); break;
        default: break;
      }
      break;
    case kCmdBassCutoff: synth_.SetBassCutoff(c, x); break;
    case kCmdBassResonance: synth_.SetBassResonance(c, x); break;
    case kCmdBassEnvMod: synth_.SetBassEnvMod(c, x); break;
    case kCmdBassDecay: synth_.SetBassDecay(c, x); break;
    case kCmdBassGlideTime: synth_.SetBassGlideTime(c, x); break;
    case kCmdBassAccentAmount: synth_.SetBassAccentAmount(c, x); break;
    case kCmdDelayFeedback: synth_.SetDelayFeedback(c, x); break;
    case kCmdDelayLength: synth_.SetDelayLength(c, x); break;
    default: break;
  }
}

float TTrack::TremoloRandom() {
  // The tremolo's random wave: a generator of the track's own, restarted with every playback
  // start so that a song sounds the same each time it is played.
  tremoloSeed_ = tremoloSeed_ * 1664525u + 1013904223u;
  // The top 24 bits fit a float exactly, which keeps the result from 0 up to but not including 1.
  return static_cast<float>(tremoloSeed_ >> 8) / 16777216.0f;
}

void TTrack::TickEffect(int c, TEffect& e) {
  TChannel& ch = channels_[c];
  const int x = e.param, h = x >> 4, l = x & 15;
  switch (e.cmd) {
    case kCmdVolumeSlide:
      // Both nibbles apply, down before up, with a clamp after each: 0x21 at volume 64 goes to 63,
      // then 65, cut to 64.
      if (l > 0) ch.volume = ch.volume - l < 0 ? 0 : ch.volume - l;
      if (h > 0) ch.volume = ch.volume + h > 64 ? 64 : ch.volume + h;
      synth_.SetVolume(c, ch.volume);
      break;
    // A relative change per tick: parameter 16 lowers the increment by about 1 percent. Even 255
    // takes off only about 16 percent, so it never turns negative.
    case kCmdPitchSlideDown: synth_.Increment(c) *= 1.0f - static_cast<float>(x) * 27.5f / 44100.0f; break;
    case kCmdPitchSlideUp: synth_.Increment(c) *= 1.0f + static_cast<float>(x) * 27.5f / 44100.0f; break;
    case kCmdTremolo: {
      float w;
      switch (e.tremControl & 3) {
        case 0: w = static_cast<float>(e.tremPos) / 64.0f; break;
        case 1: w = e.tremPos < 32 ? 0.0f : 1.0f; break;
        case 2: w = TremoloRandom(); break;
        default: w = std::sin(6.28318530717958647692f * static_cast<float>(e.tremPos) / 64.0f); break;
      }
      // The swing is added to the volume saved at the row's start, and ch.volume stays
      // unmodulated. With the ramp at position 48 and depth 8, (0.75 - 0.5) * 8 * 4 adds 8.
      int v = static_cast<int>(std::nearbyint(static_cast<float>(e.tremDepth) * (w - 0.5f) * 4.0f)) +
              e.tremBase;
      v = v < 0 ? 0 : (v > 64 ? 64 : v);
      synth_.SetVolume(c, v);
      e.tremPos = (e.tremPos + e.tremSpeed) % 64;
      break;
    }
    case kCmdArpeggio: {
      // Entries count from 1 like cell notes, and a 0 is skipped. Note 49 with parameter 0x37
      // cycles through pitches 48, 51 and 55, one per tick.
      int n = e.arp[e.arpStep] - 1;
      if (n >= 0) synth_.SetPitch(c, n);
      e.arpStep = (e.arpStep + 1) % 3;
      break;
    }
    case kCmdRetrigger: RetriggerStep(c, e); break;
    case kCmdExtended:
      if (h == kExtNoteCut && tickCounter_ == l) {
        ch.note = 254;
        synth_.NoteOn(c, 128);
      } else if (h == kExtNoteDelay && l > 0 && tickCounter_ == l) {
        ProcessNote(c, ch.delayed);
      }
      break;
    default: break;
  }
}

// Runs once from the row and once from each tick, so the count advances twice on a row's first
// tick. It carries over between rows and wraps at 16; an interval of 3 fires at 3, 6, 9, 12 and
// 15, never at 0.
void TTrack::RetriggerStep(int c, TEffect& e) {
  TChannel& ch = channels_[c];
  const int h = e.param >> 4;
  const int every = (e.param & 15) == 0 ? 1 : (e.param & 15);
  bool fire = e.retrig != 0 && e.retrig % every == 0;
  e.retrig = (e.retrig + 1) % 16;
  if (!fire) return;
  if (h != 0) {
    // Nibbles 6, 7, 14 and 15 scale the volume in the switch instead, so their entries here are
    // not used. For example, 6 turns 40 into 25, while 1 turns it into 36.
    static const int kAdd[16] = {0, -4, -8, -16, -32, -64, 0, 0, 0, 4, 8, 16, 32, 64, 0, 0};
    int v = ch.volume;
    switch (h) {
      case 6: v = v * 10 / 16; break;
      case 7: v = v * 8 / 16; break;
      case 14: v = v * 24 / 16; break;
      case 15: v = v * 32 / 16; break;
      default: v += kAdd[h]; break;
    }
    ch.volume = v < 0 ? 0 : (v > 63 ? 63 : v);
  }
  if (ch.note >= 1) synth_.NoteOn(c, ch.note - 1);
  // Sent after the note, as in ProcessNote, and also when the nibble is 0 and the volume is
  // unchanged.
  synth_.SetVolume(c, ch.volume);
}

}  // namespace z0rba
