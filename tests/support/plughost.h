// A test host for black-box tests of Winamp 2 input plug-ins under Wine (win32 build only).
// It loads a plug-in DLL through the system loader, binds it in the host's call order (window
// and instance, Init, the host callbacks, then outMod), and hands it a capturing output module
// whose clock is driven by what was written. One PlugHost at a time per process.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/winamp.h"

namespace pp::test {

class PlugHost {
 public:
  PlugHost();
  ~PlugHost();  // Stop (if playing) is the caller's job; unloads the library

  // Loads `dll_path` and binds it. False when the file or the export is missing.
  bool Load(const std::string& dll_path);
  void Unload();
  In_Module* Module() const { return mod_; }

  // Output pacing. Fast (default): CanWrite always has room, the clock is the written time.
  // Real time: CanWrite has room only while less than `lead_ms` is queued ahead of the wall
  // clock, and GetOutputTime follows the wall clock (paused time excluded).
  void SetRealTime(bool on, int lead_ms = 300);
  // A DSP stage: dsp_isactive answers `active`; dsp_dosamples changes the block's length in
  // place as effect plug-ins do. Doubling repeats every sample frame, returning twice the count
  // it was given (the most a stage may return); halving keeps every other frame.
  enum class DspStage { kPassThrough, kDoubling, kHalving };
  void SetDsp(bool active, DspStage stage) { dsp_active_ = active; dsp_stage_ = stage; }
  void SetDsp(bool active, bool doubling) {
    SetDsp(active, doubling ? DspStage::kDoubling : DspStage::kPassThrough);
  }
  // Caps what CanWrite reports (65,536 by default) to test a plug-in's room check.
  void SetCanWriteLimit(int bytes) { canwrite_limit_ = bytes; }
  // The smallest CanWrite answer that was followed by a Write (-1 before any Write).
  int MinCanWriteBeforeWrite() const { return min_canwrite_before_write_; }
  // How many IsPlaying calls after Close-less end of data still answer "playing" (drain).
  void SetDrainPolls(int polls) { drain_polls_ = polls; }

  // Pumps messages until the end-of-file notice arrived or `timeout_ms` passed.
  bool WaitEndOfFile(int timeout_ms);
  // Pumps messages for `ms` milliseconds (end-of-file notices are counted meanwhile).
  void Pump(int ms);
  int EndOfFileCount() const { return eof_count_; }

  // What the output module saw.
  struct Format { int rate = 0, channels = 0, bits = 0; };
  Format OpenFormat() const { return format_; }
  std::vector<uint8_t> Pcm();  // every byte written since Load (or ClearPcm)
  void ClearPcm();
  std::vector<int> WriteSizes();  // the byte count of each Write call
  int OpenCount() const { return open_count_; }
  int CloseCount() const { return close_count_; }
  int FlushCount() const { return flush_count_; }
  int LastFlushMs() const { return last_flush_ms_; }
  // How many PCM bytes had been captured when the last Flush came (0 before any).
  size_t PcmBytesAtLastFlush() const { return pcm_at_flush_; }
  int IsPlayingPollsAfterLastWrite() const { return polls_after_write_; }
  int WrittenMs() const;

  // What the host callbacks saw.
  int SaVsaInitCount() const { return savsa_init_; }
  int VsaSetInfoRate() const { return vsa_rate_; }
  int VsaSetInfoChannels() const { return vsa_nch_; }
  int SetInfoCount() const { return setinfo_; }
  int SaAddCount() const { return sa_add_; }
  int VsaAddCount() const { return vsa_add_; }
  int LastVolume() const { return volume_; }

  void* Window() const { return hwnd_; }

  // Implementation state, public for the C callbacks.
  static PlugHost* current_;
  void* hwnd_ = nullptr;
  void* lib_ = nullptr;
  In_Module* mod_ = nullptr;
  Out_Module out_{};
  std::mutex mu_;
  std::vector<uint8_t> pcm_;
  std::vector<int> write_sizes_;
  Format format_;
  std::atomic<bool> open_{false};
  std::atomic<bool> paused_{false};
  std::atomic<int> open_count_{0}, close_count_{0}, flush_count_{0}, last_flush_ms_{-1};
  std::atomic<int> savsa_init_{0}, vsa_rate_{0}, vsa_nch_{0}, setinfo_{0}, sa_add_{0}, vsa_add_{0};
  std::atomic<int> volume_{-1};
  std::atomic<size_t> pcm_at_flush_{0};
  std::atomic<bool> dsp_active_{false};
  std::atomic<DspStage> dsp_stage_{DspStage::kPassThrough};
  std::atomic<int> last_canwrite_{0}, min_canwrite_before_write_{-1}, canwrite_limit_{65536};
  std::atomic<int> drain_polls_{3}, polls_after_write_{0};
  std::atomic<int64_t> written_frames_{0}, flush_base_ms_{0};
  std::atomic<bool> realtime_{false};
  std::atomic<int> lead_ms_{300};
  std::atomic<int64_t> clock_start_ms_{0}, paused_at_ms_{0}, paused_total_ms_{0};
  int eof_count_ = 0;
};

}  // namespace pp::test
