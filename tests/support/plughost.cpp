#include "plughost.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace pp::test {

PlugHost* PlugHost::current_ = nullptr;

namespace {

int64_t NowMs() { return static_cast<int64_t>(GetTickCount()); }
PlugHost& H() { return *PlugHost::current_; }

int64_t ElapsedMs(PlugHost& h) {
  int64_t now = h.paused_ ? h.paused_at_ms_.load() : NowMs();
  return now - h.clock_start_ms_ - h.paused_total_ms_;
}

int64_t WrittenMsSinceFlush(PlugHost& h) {
  int rate = h.format_.rate > 0 ? h.format_.rate : 44100;
  return h.written_frames_ * 1000 / rate;
}

void WA_CDECL OutConfig(WaHwnd) {}
void WA_CDECL OutAbout(WaHwnd) {}
void WA_CDECL OutInit() {}
void WA_CDECL OutQuit() {}
int WA_CDECL OutOpen(int rate, int nch, int bits, int, int) {
  PlugHost& h = H();
  h.format_ = {rate, nch, bits};
  h.open_ = true;
  h.paused_ = false;
  h.written_frames_ = 0;
  h.flush_base_ms_ = 0;
  h.clock_start_ms_ = NowMs();
  h.paused_total_ms_ = 0;
  h.polls_after_write_ = 0;
  ++h.open_count_;
  return 0;
}
void WA_CDECL OutClose() {
  H().open_ = false;
  ++H().close_count_;
}
int WA_CDECL OutWrite(char* buf, int len) {
  PlugHost& h = H();
  if (len <= 0) return 1;
  int before = h.last_canwrite_;
  int seen = h.min_canwrite_before_write_;
  if (seen < 0 || before < seen) h.min_canwrite_before_write_ = before;
  {
    std::lock_guard<std::mutex> lock(h.mu_);
    h.pcm_.insert(h.pcm_.end(), buf, buf + len);
    h.write_sizes_.push_back(len);
  }
  int frame = h.format_.channels * (h.format_.bits / 8);
  if (frame > 0) h.written_frames_ += len / frame;
  h.polls_after_write_ = 0;
  return 0;
}
int CanWriteNow(PlugHost& h) {
  if (h.paused_) return 0;
  const int room = std::min(65536, h.canwrite_limit_.load());
  if (!h.realtime_) return room;
  return WrittenMsSinceFlush(h) - ElapsedMs(h) < h.lead_ms_ ? room : 0;
}
int WA_CDECL OutCanWrite() {
  PlugHost& h = H();
  int n = CanWriteNow(h);
  h.last_canwrite_ = n;
  return n;
}
int WA_CDECL OutIsPlaying() {
  PlugHost& h = H();
  int polls = ++h.polls_after_write_;
  if (h.realtime_) return ElapsedMs(h) < WrittenMsSinceFlush(h) ? 1 : 0;
  return polls <= h.drain_polls_ ? 1 : 0;
}
int WA_CDECL OutPause(int pause) {
  PlugHost& h = H();
  bool was = h.paused_;
  if (pause && !was) {
    h.paused_at_ms_ = NowMs();
    h.paused_ = true;
  } else if (!pause && was) {
    h.paused_total_ms_ += NowMs() - h.paused_at_ms_;
    h.paused_ = false;
  }
  return was ? 1 : 0;
}
void WA_CDECL OutSetVolume(int v) { H().volume_ = v; }
void WA_CDECL OutSetPan(int) {}
void WA_CDECL OutFlush(int t) {
  PlugHost& h = H();
  ++h.flush_count_;
  h.last_flush_ms_ = t;
  {
    std::lock_guard<std::mutex> lock(h.mu_);
    h.pcm_at_flush_ = h.pcm_.size();
  }
  h.flush_base_ms_ = t;
  h.written_frames_ = 0;
  h.clock_start_ms_ = NowMs();
  h.paused_total_ms_ = 0;
  if (h.paused_) h.paused_at_ms_ = NowMs();
}
int WA_CDECL OutGetOutputTime() {
  PlugHost& h = H();
  int64_t written = WrittenMsSinceFlush(h);
  int64_t played = h.realtime_ ? std::min(written, ElapsedMs(h)) : written;
  return static_cast<int>(h.flush_base_ms_ + played);
}
int WA_CDECL OutGetWrittenTime() { return static_cast<int>(H().flush_base_ms_ + WrittenMsSinceFlush(H())); }

void WA_CDECL SAVSAInit(int, int) { ++H().savsa_init_; }
void WA_CDECL SAVSADeInit() {}
void WA_CDECL SAAddPCMData(void*, int, int, int) { ++H().sa_add_; }
int WA_CDECL SAGetMode() { return 0; }
void WA_CDECL SAAdd(void*, int, int) {}
void WA_CDECL VSAAddPCMData(void*, int, int, int) { ++H().vsa_add_; }
int WA_CDECL VSAGetMode(int* s, int* w) {
  if (s) *s = 0;
  if (w) *w = 0;
  return 0;
}
void WA_CDECL VSAAdd(void*, int) {}
void WA_CDECL VSASetInfo(int rate, int nch) {
  H().vsa_rate_ = rate;
  H().vsa_nch_ = nch;
}
int WA_CDECL DspIsActive() { return H().dsp_active_ ? 1 : 0; }
int WA_CDECL DspDoSamples(short* samples, int n, int bits, int nch, int) {
  if (!H().dsp_active_) return n;
  const int frame = nch * (bits / 8);
  char* p = reinterpret_cast<char*>(samples);
  switch (H().dsp_stage_.load()) {
    case PlugHost::DspStage::kDoubling:
      // Repeat every sample frame in place, back to front (the buffer has room for 2n).
      for (int i = n - 1; i >= 0; --i) {
        std::memmove(p + (2 * i + 1) * frame, p + i * frame, frame);
        std::memmove(p + 2 * i * frame, p + i * frame, frame);
      }
      return 2 * n;
    case PlugHost::DspStage::kHalving:
      for (int i = 0; i < n / 2; ++i) std::memmove(p + i * frame, p + 2 * i * frame, frame);
      return n / 2;
    case PlugHost::DspStage::kPassThrough:
      break;
  }
  return n;
}
void WA_CDECL SetInfo(int, int, int, int) { ++H().setinfo_; }

LRESULT CALLBACK WndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == winamp::kWmEndOfFile && PlugHost::current_) ++PlugHost::current_->eof_count_;
  return DefWindowProcA(w, m, wp, lp);
}

}  // namespace

PlugHost::PlugHost() {
  current_ = this;
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = WndProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "PPTestHostWindow";
    RegisterClassA(&wc);
    registered = true;
  }
  hwnd_ = CreateWindowA("PPTestHostWindow", "test host", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                        nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  static char desc[] = "Out Mini WaveOut (test capture)";
  out_.version = winamp::kOutModuleVersion;
  out_.description = desc;
  out_.Config = OutConfig;
  out_.About = OutAbout;
  out_.Init = OutInit;
  out_.Quit = OutQuit;
  out_.Open = OutOpen;
  out_.Close = OutClose;
  out_.Write = OutWrite;
  out_.CanWrite = OutCanWrite;
  out_.IsPlaying = OutIsPlaying;
  out_.Pause = OutPause;
  out_.SetVolume = OutSetVolume;
  out_.SetPan = OutSetPan;
  out_.Flush = OutFlush;
  out_.GetOutputTime = OutGetOutputTime;
  out_.GetWrittenTime = OutGetWrittenTime;
}

PlugHost::~PlugHost() {
  Unload();
  if (hwnd_) DestroyWindow(static_cast<HWND>(hwnd_));
  if (current_ == this) current_ = nullptr;
}

bool PlugHost::Load(const std::string& dll_path) {
  Unload();
  HMODULE lib = LoadLibraryA(dll_path.c_str());
  if (!lib) return false;
  auto get = reinterpret_cast<winampGetInModule2Proc>(
      reinterpret_cast<void*>(GetProcAddress(lib, winamp::kGetInModuleExport)));
  if (!get) {
    FreeLibrary(lib);
    return false;
  }
  lib_ = lib;
  mod_ = get();
  mod_->hMainWindow = hwnd_;
  mod_->hDllInstance = lib;
  mod_->Init();
  mod_->SAVSAInit = SAVSAInit;
  mod_->SAVSADeInit = SAVSADeInit;
  mod_->SAAddPCMData = SAAddPCMData;
  mod_->SAGetMode = SAGetMode;
  mod_->SAAdd = SAAdd;
  mod_->VSAAddPCMData = VSAAddPCMData;
  mod_->VSAGetMode = VSAGetMode;
  mod_->VSAAdd = VSAAdd;
  mod_->VSASetInfo = VSASetInfo;
  mod_->dsp_isactive = DspIsActive;
  mod_->dsp_dosamples = DspDoSamples;
  mod_->SetInfo = SetInfo;
  out_.hMainWindow = hwnd_;
  out_.hDllInstance = GetModuleHandleA(nullptr);
  mod_->outMod = &out_;
  ClearPcm();
  return true;
}

void PlugHost::Unload() {
  if (lib_) FreeLibrary(static_cast<HMODULE>(lib_));
  lib_ = nullptr;
  mod_ = nullptr;
}

void PlugHost::SetRealTime(bool on, int lead_ms) {
  realtime_ = on;
  lead_ms_ = lead_ms;
}

void PlugHost::Pump(int ms) {
  DWORD end = GetTickCount() + ms;
  for (;;) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    if (static_cast<int>(end - GetTickCount()) <= 0) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

bool PlugHost::WaitEndOfFile(int timeout_ms) {
  DWORD end = GetTickCount() + timeout_ms;
  int before = eof_count_;
  while (eof_count_ == before) {
    if (static_cast<int>(end - GetTickCount()) <= 0) return false;
    Pump(5);
  }
  return true;
}

std::vector<uint8_t> PlugHost::Pcm() {
  std::lock_guard<std::mutex> lock(mu_);
  return pcm_;
}

void PlugHost::ClearPcm() {
  std::lock_guard<std::mutex> lock(mu_);
  pcm_.clear();
  write_sizes_.clear();
  pcm_at_flush_ = 0;
  min_canwrite_before_write_ = -1;
}

std::vector<int> PlugHost::WriteSizes() {
  std::lock_guard<std::mutex> lock(mu_);
  return write_sizes_;
}

int PlugHost::WrittenMs() const { return OutGetWrittenTime(); }

}  // namespace pp::test
