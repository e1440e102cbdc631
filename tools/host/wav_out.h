// An Out_Module that writes a WAV file instead of playing: the command-line host's output.
// Its clock is what was written: GetOutputTime and GetWrittenTime are the flush position plus
// the frames written since; IsPlaying reports 0 while open, as the player's own module does.
// Portable (stdio only). One instance per process, like the player's output module.
#pragma once

#include <cstdint>
#include <string>

#include "common/winamp.h"

namespace pp::host {

struct WavOutStats {
  int rate = 0, channels = 0, bits = 0;
  int64_t bytes = 0;     // audio bytes in the file
  int opens = 0, flushes = 0;
  bool failed = false;   // a write to the file failed
};

// Sets the file every Open (re)creates, and returns the record.
Out_Module* WavOutModule(const std::string& path);
const WavOutStats& WavOutStatistics();
// CanWrite answers 0 once `ms` of output were written (-1: never), so a plug-in that renders
// faster than real time waits there for the caller (time limit, delayed seek).
void SetWavOutHold(int64_t ms);
// A seek is asked for before the first block: the plug-in carries it out inside that block's
// SAAddPCMData and writes the block all the same, then flushes. What it writes until its Flush
// is held back and dropped there, so the file starts at the seek position; a plug-in that does
// not flush within 2 s of output keeps what it wrote.
void HoldBackUntilFlush();
// Output written so far, in ms of the stream (seeks not counted).
int64_t WavOutWrittenMs();

}  // namespace pp::host
