// Host state, the scope buffer and the twelve host callbacks (portable half of ioplug).
#include "host/ioplug.h"

#include <cmath>
#include <cstring>

#include "host/plugin_guard.h"

std::atomic<In_Module*> InModule{nullptr};
Out_Module* OutModule = nullptr;
std::atomic<int32_t> PendingSeek{-1};
std::atomic<int32_t> ReportedBits{0};
std::atomic<int32_t> ReportedChannels{2};
int32_t ScopeBuffer[kScopeSlots * kScopeSlotWords];
std::atomic<int32_t> ScopeTime{0};
std::atomic<int32_t> ScopeLastStamp{0};
void (*OnHostSampleRate)(int rate) = nullptr;

namespace {

// Frees every slot at program start, before anything reads the buffer.
struct ScopeStart {
  ScopeStart() { ClearScope(); }
} g_scopeStart;

// sample x 128, rounded to nearest with halves to even, clamped to -128..127 (NaN reads 0).
int ScaleFloat(float sample) {
  double v = std::nearbyint(static_cast<double>(sample) * 128.0);
  if (std::isnan(v)) return 0;
  if (v < -128.0) return -128;
  if (v > 127.0) return 127;
  return static_cast<int>(v);
}

// sample x 128 rounded the same way, not clamped; kept in double so no value overflows.
double RoundFloat(float sample) {
  double v = std::nearbyint(static_cast<double>(sample) * 128.0);
  return std::isnan(v) ? 0.0 : v;
}

int ClampScope(double v) { return v < -128.0 ? -128 : (v > 127.0 ? 127 : static_cast<int>(v)); }

template <typename T>
T Load(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void FillSlot(int32_t* values, const unsigned char* s, int channels, int bits) {
  if (channels == 1 && bits == 8) {
    for (int i = 0; i < kScopeValues; ++i) values[i] = s[i] - 128;
  } else if (channels == 1 && bits == 16) {
    for (int i = 0; i < kScopeValues; ++i) values[i] = Load<int16_t>(s + 2 * i) / 128;
  } else if (channels == 1 && bits == 32) {
    for (int i = 0; i < kScopeValues; ++i) values[i] = ScaleFloat(Load<float>(s + 4 * i));
  } else if (channels == 2 && bits == 8) {
    for (int i = 0; i < kScopeValues; ++i) values[i] = ((s[2 * i] - 128) + (s[2 * i + 1] - 128)) / 2;
  } else if (channels == 2 && bits == 16) {
    for (int i = 0; i < kScopeValues; ++i)
      values[i] = (Load<int16_t>(s + 4 * i) / 128 + Load<int16_t>(s + 4 * i + 2) / 128) / 2;
  } else if (channels == 2 && bits == 32) {
    for (int i = 0; i < kScopeValues; ++i) {
      double sum = ScaleFloat(Load<float>(s + 8 * i)) + RoundFloat(Load<float>(s + 8 * i + 4));
      values[i] = ClampScope(std::trunc(sum / 2));
    }
  }
}

}  // namespace

void ClearScope() {
  ScopeTime.store(0, std::memory_order_relaxed);
  ScopeLastStamp.store(0, std::memory_order_relaxed);
  std::memset(ScopeBuffer, 0, sizeof ScopeBuffer);
  for (int slot = 0; slot < kScopeSlots; ++slot) ScopeSlot(slot)[0] = -1;
}

extern "C" {

void WA_CDECL HostSAVSAInit(int, int sampleRate) {
  if (OnHostSampleRate) OnHostSampleRate(sampleRate);
}

void WA_CDECL HostSAVSADeInit() {}

// Decode thread: report the stream's shape, then carry out a seek the UI thread asked for.
void WA_CDECL HostSAAddPCMData(void*, int channels, int bits, int) {
  ReportedChannels.store(channels, std::memory_order_relaxed);
  ReportedBits.store(bits, std::memory_order_relaxed);
  int32_t seek = PendingSeek.load(std::memory_order_relaxed);
  if (seek == -1) return;
  try {
    ClearScope();
    In_Module* mod = InModule.load(std::memory_order_relaxed);
    // A fault inside the plug-in's seek is dropped like an error (this thread's own guard).
    if (mod && mod->SetOutputTime) GuardedPluginCall([&] { mod->SetOutputTime(seek); });
  } catch (...) {
    // A failing seek must not take the decode thread down; the request is dropped.
  }
  // Only the request just carried out is retired; one the UI thread made meanwhile stays.
  PendingSeek.compare_exchange_strong(seek, -1, std::memory_order_relaxed);
}

int WA_CDECL HostSAGetMode() { return 2; }

void WA_CDECL HostSAAdd(void*, int, int) {}

// Decode thread: one 576-frame block into the first free slot (or slot 575 when all are
// stamped, keeping its stamp).
void WA_CDECL HostVSAAddPCMData(void* samples, int channels, int bits, int timeStampMs) {
  if (InModule.load(std::memory_order_relaxed) == nullptr) return;
  int32_t* slot = ScopeSlot(kScopeSlots - 1);
  for (int i = 0; i < kScopeSlots; ++i) {
    if (ScopeSlot(i)[0] < 0) {
      slot = ScopeSlot(i);
      slot[0] = timeStampMs;
      break;
    }
  }
  if (samples) FillSlot(slot + 1, static_cast<const unsigned char*>(samples), channels, bits);
}

int WA_CDECL HostVSAGetMode(int*, int*) { return 0; }

void WA_CDECL HostVSAAdd(void*, int) {}

void WA_CDECL HostVSASetInfo(int, int) {}

int WA_CDECL HostDspIsActive() { return 0; }

int WA_CDECL HostDspDoSamples(short*, int count, int, int, int) { return count; }

void WA_CDECL HostSetInfo(int, int, int, int) {}

}  // extern "C"

void WriteHostCallbacks(In_Module* mod) {
  mod->SAVSAInit = HostSAVSAInit;
  mod->SAVSADeInit = HostSAVSADeInit;
  mod->SAAddPCMData = HostSAAddPCMData;
  mod->SAGetMode = HostSAGetMode;
  mod->SAAdd = HostSAAdd;
  mod->VSAAddPCMData = HostVSAAddPCMData;
  mod->VSAGetMode = HostVSAGetMode;
  mod->VSAAdd = HostVSAAdd;
  mod->VSASetInfo = HostVSASetInfo;
  mod->dsp_isactive = HostDspIsActive;
  mod->dsp_dosamples = HostDspDoSamples;
  mod->SetInfo = HostSetInfo;
}
