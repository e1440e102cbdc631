// AYX files: a 16-byte header, five NUL-ended texts (title, author, program, tracker,
// comment) and the -lh5- packed register dump up to the end of the file. The dump holds the
// 14 registers of N frames register by register: register r of frame f is byte r * N + f.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "in_ayx/lh5.h"

namespace ayx {

constexpr size_t kHeaderSize = 16;
constexpr size_t kMaxText = 255;

struct AyxHeader {
  bool ym = false;           // magic "ym" (YM2149), else "ay" (AY-3-8910)
  uint8_t stereo = 0;        // layout byte: low 3 bits 0 mono, 1 ABC ... 6 CBA, 7 mono
  uint16_t loop = 0;         // frame a looping song starts again at
  uint32_t clock = 1773400;  // chip clock, Hz
  uint8_t player_freq = 50;  // frames per second
  uint16_t year = 0;         // 0 = unknown
  uint32_t unpacked = 0;     // bytes of the register dump, 14 x frames
  uint32_t Frames() const { return unpacked / 14; }
};

struct AyxTexts {
  std::string title, author, program, tracker, comment;
};

// Parses 16 header bytes; false when the magic is neither "ay" nor "ym" (lowercase).
bool ParseHeader(const uint8_t* bytes, AyxHeader& h);
void SerializeHeader(const AyxHeader& h, uint8_t* bytes);

enum class ReadStatus { kOk, kNotAyx, kTruncated };

// Reads the header and the five texts from the start of `src`, byte by byte; each text is
// kept to its first 255 characters but counted whole. `stream_offset` is where the packed
// dump begins. A source that ends before the fifth NUL gives kTruncated.
ReadStatus ReadHead(Lh5Source& src, AyxHeader& h, AyxTexts& t, uint32_t& stream_offset);

// A whole file: header, texts (each cut to 255 characters) and the packed stream.
std::vector<uint8_t> BuildFile(const AyxHeader& h, const AyxTexts& t,
                               const std::vector<uint8_t>& packed);

// Register frames as 14 values each, turned into the dump's register-by-register layout.
using Frame = std::array<uint8_t, 14>;
std::vector<uint8_t> DumpFromFrames(const std::vector<Frame>& frames);
// An AYX file from frames: packs the dump and fills the header's unpacked size.
std::vector<uint8_t> MakeFile(AyxHeader h, const AyxTexts& t, const std::vector<Frame>& frames);

// Title of a song from the title format: %1 author, %2 title, %3 program, %4 year, %5
// comment, %6 tracker, %7 file name without folder and extension, %8 folder (with the last
// backslash), %9 "AYX", %% a percent sign. When no field of the song was used and non-empty,
// the title is the file name without folder and extension. At most 255 characters.
std::string FormatTitle(const std::string& format, const AyxTexts& t, uint16_t year,
                        const std::string& path);
// File name without folder and extension, and the folder with its last backslash.
std::string BareName(const std::string& path);
std::string FolderOf(const std::string& path);

}  // namespace ayx

namespace ayx {

// The info box's mode list: "AY / mono" ... "YM / CBA stereo", 14 names.
constexpr int kModeCount = 14;
const char* ModeName(int position);
// List position of a file's chip and layout byte (layout 7 shows as the chip's mono).
int ModePosition(bool ym, uint8_t stereo);

// The header the info box saves from its fields: mode position (14 when none), the texts of
// the loop, chip clock, player frequency and year fields, and the file's unpacked size.
// Out-of-range numbers fall back: loop 0, clock 1,773,400, player frequency 50, year 0.
AyxHeader HeaderFromFields(int mode_position, const std::string& loop, const std::string& clock,
                           const std::string& player_freq, const std::string& year,
                           uint32_t unpacked);

}  // namespace ayx
