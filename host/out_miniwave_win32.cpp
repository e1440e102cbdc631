// waveOut device 0 behind the wave output module.
#include <windows.h>
#include <mmsystem.h>

#include "host/out_miniwave.h"

namespace {

using pp::host::WaveFormat;
using pp::host::WavePosition;
using pp::host::WavePositionFormat;
using pp::host::WaveResult;

WaveResult ToResult(MMRESULT r) {
  if (r == MMSYSERR_NOERROR) return WaveResult::Ok;
  return r == WAVERR_STILLPLAYING ? WaveResult::StillPlaying : WaveResult::Error;
}

class WaveOutDevice final : public pp::host::WaveDevice {
 public:
  bool Open(const WaveFormat& f) override {
    WAVEFORMATEX wf{};
    wf.wFormatTag = f.formatTag;
    wf.nChannels = f.channels;
    wf.nSamplesPerSec = f.samplesPerSec;
    wf.nAvgBytesPerSec = f.avgBytesPerSec;
    wf.nBlockAlign = f.blockAlign;
    wf.wBitsPerSample = f.bitsPerSample;
    wf.cbSize = 0;
    // Device 0 itself, not the mapper. Completion is read from the done marks; the event only
    // wakes a writer that waits for one, so that waiting costs no processor time.
    // The event lives exactly as long as the open device: a handle per Open, closed with it.
    if (!done_) done_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const DWORD_PTR callback = reinterpret_cast<DWORD_PTR>(done_);
    if (waveOutOpen(&device_, 0, &wf, callback, 0, done_ ? CALLBACK_EVENT : CALLBACK_NULL) ==
        MMSYSERR_NOERROR)
      return true;
    device_ = nullptr;
    CloseEvent();
    return false;
  }
  // The decode thread that waits on the event has ended before the plug-in closes the output.
  void Close() override {
    waveOutClose(device_);
    device_ = nullptr;
    CloseEvent();
  }
  ~WaveOutDevice() override { CloseEvent(); }
  void WaitForDone(int ms) override {
    if (done_)
      WaitForSingleObject(done_, static_cast<DWORD>(ms));
    else
      ::Sleep(static_cast<DWORD>(ms));
  }
  void SetupHeader(int i, char* data, uint32_t length) override {
    headers_[i] = WAVEHDR{};
    headers_[i].lpData = data;
    headers_[i].dwBufferLength = length;
    headers_[i].dwFlags = WHDR_DONE;
  }
  bool HeaderDone(int i) override {
    return (reinterpret_cast<volatile DWORD&>(headers_[i].dwFlags) & WHDR_DONE) != 0;
  }
  void SetHeaderDone(int i, bool done) override {
    if (done)
      headers_[i].dwFlags |= WHDR_DONE;
    else
      headers_[i].dwFlags &= ~WHDR_DONE;
  }
  void SetHeaderLength(int i, uint32_t length) override { headers_[i].dwBufferLength = length; }
  WaveResult Prepare(int i) override { return ToResult(waveOutPrepareHeader(device_, &headers_[i], sizeof(WAVEHDR))); }
  WaveResult Unprepare(int i) override {
    return ToResult(waveOutUnprepareHeader(device_, &headers_[i], sizeof(WAVEHDR)));
  }
  WaveResult WriteHeader(int i) override { return ToResult(waveOutWrite(device_, &headers_[i], sizeof(WAVEHDR))); }
  void Reset() override { waveOutReset(device_); }
  void Pause() override { waveOutPause(device_); }
  void Restart() override { waveOutRestart(device_); }
  bool Position(WavePositionFormat requested, WavePosition& pos) override {
    MMTIME t{};
    t.wType = requested == WavePositionFormat::Milliseconds ? TIME_MS
              : requested == WavePositionFormat::Bytes      ? TIME_BYTES
                                                            : TIME_SMPTE;
    if (waveOutGetPosition(device_, &t, sizeof t) != MMSYSERR_NOERROR) return false;
    switch (t.wType) {
      case TIME_MS: pos.format = WavePositionFormat::Milliseconds; pos.ms = t.u.ms; return true;
      case TIME_BYTES: pos.format = WavePositionFormat::Bytes; pos.bytes = t.u.cb; return true;
      case TIME_SMPTE:
        pos.format = WavePositionFormat::Smpte;
        pos.hour = t.u.smpte.hour;
        pos.min = t.u.smpte.min;
        pos.sec = t.u.smpte.sec;
        pos.frame = t.u.smpte.frame;
        pos.fps = t.u.smpte.fps;
        return true;
      default:
        // Answered in a format the module does not ask for (samples, MIDI): the next
        // request is tried.
        pos.format = requested == WavePositionFormat::Milliseconds ? WavePositionFormat::Bytes
                                                                   : WavePositionFormat::Milliseconds;
        return false;
    }
  }
  // The multimedia millisecond tick (wraps after 49 days; a run of the player is far shorter).
  uint64_t TickMs() override { return timeGetTime(); }
  void Sleep(int ms) override { ::Sleep(static_cast<DWORD>(ms)); }

 private:
  void CloseEvent() {
    if (done_) CloseHandle(done_);
    done_ = nullptr;
  }

  HWAVEOUT device_ = nullptr;
  HANDLE done_ = nullptr;  // auto-reset, set by the device at each finished header
  WAVEHDR headers_[pp::host::kWaveHeaderCount] = {};
};

}  // namespace

namespace {
pp::host::MiniWaveOut& TheModule() {
  static WaveOutDevice device;
  static pp::host::MiniWaveOut out(device);
  return out;
}
}  // namespace

Out_Module* OutMiniWaveModule() {
  static Out_Module* record = pp::host::BindMiniWaveRecord(&TheModule());
  return record;
}

void OutMiniWaveStopWaiting() { TheModule().StopWaiting(); }
