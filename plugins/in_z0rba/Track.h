// Z0RBA modules: the file reader (TModule) and the track (TTrack), whose sequencer plays a
// module's order list and patterns on the synthesizer and renders 576-frame blocks of 16-bit
// stereo at 44100 Hz. Portable; the plug-in's decode thread owns one track while it plays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/in_z0rba/Synth.h"

namespace z0rba {

constexpr int kRows = 64;
constexpr int kPatterns = 256;
constexpr int kCellBytes = 6;
constexpr int kMaxOrders = 256;
constexpr int kBlockFrames = 576;
constexpr int kBlockBytes = kBlockFrames * 2 * 2;    // 2304: 16-bit stereo
constexpr int kBlockBufferBytes = 9216;              // room for a DSP that doubles the block
constexpr int32_t kReportedLength = 3600000;         // one hour, in ms

// Signatures: the first version carries 560 parameter bytes, the second 832.
extern const uint8_t kSignatureV1[8];
extern const uint8_t kSignatureV2[8];

// A cell of a pattern: note (0 none, 1..253, 254/255 off), volume (0..64, larger = none),
// two effect columns (command, parameter).
struct TCell {
  uint8_t note = 0, volume = 255, cmd1 = 0, par1 = 0, cmd2 = 0, par2 = 0;
  bool operator==(const TCell& o) const;
  bool operator!=(const TCell& o) const { return !(*this == o); }
};

// The effect columns' commands. Row commands act when their row starts, tick commands on
// every tick of it; a few act on both.
enum TCommand : uint8_t {
  kCmdSpeed = 0x01,             // row
  kCmdPositionJump = 0x02,      // row
  kCmdPatternBreak = 0x03,      // row
  kCmdVolumeSlide = 0x04,       // tick
  kCmdPitchSlideDown = 0x05,    // tick
  kCmdPitchSlideUp = 0x06,      // tick
  kCmdSecondDetune = 0x08,      // row
  kCmdTremolo = 0x09,           // row and tick
  kCmdArpeggio = 0x0A,          // row and tick
  kCmdFmFeedback = 0x0B,        // row
  kCmdFineTune = 0x0C,          // row
  kCmdVoiceVolume = 0x0D,       // row
  kCmdBoost = 0x0E,             // row
  kCmdPhase = 0x10,             // row
  kCmdRetrigger = 0x11,         // row and tick
  kCmdRawNote = 0x12,           // row
  kCmdExtended = 0x13,          // row and tick, by the parameter's high nibble (TExtended)
  kCmdTempo = 0x14,             // row
  kCmdDelayModDepth = 0x15,     // row
  kCmdQ1 = 0x16,                // row
  kCmdQ2 = 0x17,                // row
  kCmdPan = 0x18,               // row
  kCmdF1 = 0x19,                // row
  kCmdF2 = 0x1A,                // row
  kCmdBass = 0x1C,              // row, by the parameter's high nibble (TBassCommand)
  kCmdBassCutoff = 0x1D,        // row
  kCmdBassResonance = 0x1E,     // row
  kCmdBassEnvMod = 0x1F,        // row
  kCmdBassDecay = 0x20,         // row
  kCmdBassGlideTime = 0x21,     // row
  kCmdBassAccentAmount = 0x22,  // row
  kCmdDelayFeedback = 0x23,     // row
  kCmdDelayLength = 0x24,       // row
};

// The extended command's sub-commands (high nibble of its parameter).
enum TExtended : uint8_t {
  kExtFormant = 0x0,
  kExtClip = 0x1,
  kExtDelay = 0x2,
  kExtTremoloControl = 0x4,
  kExtFineDelay = 0x6,
  kExtWaveform = 0xA,
  kExtPatternLoop = 0xB,
  kExtNoteCut = 0xC,    // tick
  kExtNoteDelay = 0xD,  // tick
  kExtPatternDelay = 0xE,
  kExtCopyVoice = 0xF,
};

// The bass command's sub-commands (high nibble of its parameter).
enum TBassCommand : uint8_t { kBassSubWave = 0, kBassAccent = 1, kBassSlide = 2, kBassGateCut = 3 };

struct TChannelSetting {
  uint8_t unused = 0, mute = 0, enabled = 1;
};

// One module file, parsed. Reading never goes outside the input: past its end the reader
// yields zero bytes, as the format prescribes for short files.
struct TModule {
  int version = 0;  // 0 not a module, 1 or 2
  TParams params;
  uint8_t editor[4] = {4, 16, 0, 0};
  int channelCount = 0;  // as stored (the format holds at most 16; more are read and dropped)
  TChannelSetting settings[kVoices];
  std::string names[kVoices];
  int orderCount = 0;  // as stored; only the first 256 entries are kept
  uint8_t orders[kMaxOrders] = {};
  std::vector<TCell> cells;  // kPatterns * kRows * kVoices
  uint8_t restart = 0;
  std::string title, text2, text3;

  TModule();
  void Reset();
  // Parses a whole file image; false (and the reset module) when the signature is wrong.
  bool Parse(const uint8_t* data, size_t size);
  // Reads and parses a file; false when it cannot be read or is not a module.
  bool LoadFile(const std::string& path);
  TCell& Cell(int pattern, int row, int channel) {
    return cells[(static_cast<size_t>(pattern) * kRows + row) * kVoices + channel];
  }
  const TCell& Cell(int pattern, int row, int channel) const {
    return cells[(static_cast<size_t>(pattern) * kRows + row) * kVoices + channel];
  }
};

// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out);

class TTrack {
 public:
  TTrack();

  // Empty module, parameter defaults, synthesizer reset, not playing.
  void Reset();
  // Reset, then parse (an unreadable or foreign input leaves the reset track).
  bool Load(const uint8_t* data, size_t size);
  bool LoadFile(const std::string& path);
  // Starts playback from the beginning: voices reset, speed 6, tempo 125, row 0 of position 0.
  void Start();
  // Renders one block of 576 frames into `buffer` (at least 4608 bytes): floats first, then
  // converted in place to 1152 16-bit samples (rounded half to even, clamped to +-32767).
  void RenderBlock(void* buffer);
  // Renders `frames` float stereo frames, running ticks as they fall due.
  void RenderFloat(float* out, int frames);
  // One sequencer tick.
  void Tick();

  bool SongEnded() const { return songEnded_; }
  bool Playing() const { return playing_; }
  int Speed() const { return speed_; }
  int Tempo() const { return tempo_; }
  int SamplesPerTick() const { return samplesPerTick_; }
  int Position() const { return curPos_; }
  int Row() const { return curRow_; }
  int ChannelVolume(int c) const { return channels_[c].volume; }
  int ChannelNote(int c) const { return channels_[c].note; }

  TModule& Module() { return module_; }
  const TModule& Module() const { return module_; }
  TSynth& Synth() { return synth_; }

 private:
  struct TEffect {
    uint8_t cmd = 255, param = 0;
    int arp[3] = {0, 0, 0};
    int arpStep = 0;
    int tremSpeed = 0, tremDepth = 0, tremControl = 0, tremPos = 0, tremBase = 0;
    int retrig = 0;
    int loopRow = 0, loopCount = 0;
    bool loopActive = false;
  };
  struct TChannel {
    int note = 0;
    int volume = 0;
    TEffect fx[2];
    TCell delayed;  // the row's cell while a note delay holds it back
  };

  void StartRow();
  void ProcessRow(int c, const TCell& cell);
  void ProcessNote(int c, const TCell& cell);
  void RowEffect(int c, TEffect& e);
  void TickEffect(int c, TEffect& e);
  void RetriggerStep(int c, TEffect& e);
  void PatternLoop(TEffect& e, int l);
  float TremoloRandom();

  TModule module_;
  TSynth synth_;
  int speed_ = 6, tempo_ = 125, tickCounter_ = 6;
  int samplesPerTick_ = 882, samplesLeft_ = 0;
  int curPos_ = 0, nextPos_ = 0, curRow_ = 0, nextRow_ = 0;
  int patternDelay_ = 0, fineDelay_ = 0;
  bool breakFlag_ = false, jumpFlag_ = false, loopSetThisRow_ = false;
  int breakRow_ = 0, jumpPos_ = 0;
  int visits_[kMaxOrders] = {};
  bool songEnded_ = false, playing_ = false;
  TChannel channels_[kVoices];
  uint32_t tremoloSeed_ = 1;
};

// Samples per tick at a tempo in beats per minute: 44100 * 640 / (tempo * 256).
inline int SamplesPerTickAt(int tempo) { return 44100 * 640 / (tempo * 256); }

}  // namespace z0rba
