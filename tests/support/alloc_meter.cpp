#include "alloc_meter.h"

#include "testsupport.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Each block carries its size in a header of the largest alignment, so delete can count it.
constexpr size_t kHeader = alignof(std::max_align_t);

std::atomic<size_t> g_held{0};
std::atomic<size_t> g_base{0};
std::atomic<size_t> g_peak{0};
std::atomic<size_t> g_ceiling{~size_t(0)};
std::atomic<bool> g_metering{false};
std::atomic<bool> g_refused{false};

void* Allocate(size_t n) {
  if (g_metering.load(std::memory_order_relaxed)) {
    const size_t base = g_base.load(std::memory_order_relaxed);
    const size_t held = g_held.load(std::memory_order_relaxed);
    const size_t above = held > base ? held - base : 0;
    if (n > g_ceiling.load(std::memory_order_relaxed) - above) {
      g_refused = true;
      throw std::bad_alloc();
    }
  }
  void* p = std::malloc(n + kHeader);
  if (!p) throw std::bad_alloc();
  *static_cast<size_t*>(p) = n;
  const size_t held = g_held.fetch_add(n, std::memory_order_relaxed) + n;
  size_t peak = g_peak.load(std::memory_order_relaxed);
  while (held > peak && !g_peak.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
  }
  return static_cast<char*>(p) + kHeader;
}

void Release(void* q) {
  if (!q) return;
  void* p = static_cast<char*>(q) - kHeader;
  g_held.fetch_sub(*static_cast<size_t*>(p), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace pp::test {

AllocMeter::AllocMeter(size_t ceiling) {
  const size_t held = g_held.load();
  g_base = held;
  g_peak = held;
  g_ceiling = ceiling;
  g_refused = false;
  g_metering = true;
}

AllocMeter::~AllocMeter() {
  g_metering = false;
  g_ceiling = ~size_t(0);
}

size_t AllocMeter::Peak() const {
  const size_t peak = g_peak.load(), base = g_base.load();
  return peak > base ? peak - base : 0;
}

bool AllocMeter::Refused() const { return g_refused.load(); }

std::vector<std::vector<uint8_t>> FilesOf(const std::vector<std::string>& folders) {
  std::vector<std::vector<uint8_t>> out;
  for (const std::string& dir : folders)
    for (const std::string& name : ListFiles(dir)) out.push_back(ReadFileBytes(dir + "/" + name));
  return out;
}

}  // namespace pp::test
