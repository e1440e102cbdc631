// Under Wine: RunPluginCall turns processor faults inside a call into a false result and lets
// everything else (C++ exceptions, software exceptions, breakpoints) go on as before; guards
// nest and each thread has its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/plugin_guard.h"

namespace {

// The head of the thread's handler chain on i386; x86-64 has no chain (its handlers live in
// unwind tables), so there is nothing the guard could leave linked.
void* ChainHead() {
#if defined(__i386__)
  void* head;
  __asm__ __volatile__("movl %%fs:0, %0" : "=r"(head));
  return head;
#else
  return nullptr;
#endif
}

volatile int g_zero = 0;
int* volatile g_null = nullptr;

void WriteNull() { *g_null = 1; }
void ReadWild() { g_zero = *reinterpret_cast<volatile int*>(uintptr_t(0xFFFF0000u)); }
void DivideByZero() { g_zero = 7 / g_zero; }
void Illegal() { __asm__ __volatile__("ud2"); }
void Privileged() { __asm__ __volatile__("hlt"); }
// A fault deep in a call chain with its own stack use and a changed direction flag.
void __attribute__((noinline)) Deep(int n) {
  volatile char pad[256];
  pad[n & 255] = char(n);
  if (n == 0) {
    __asm__ __volatile__("std");
    WriteNull();
    return;
  }
  Deep(n - 1);
  pad[0] = pad[1];
}

struct FaultCase {
  const char* name;
  void (*fn)();
};

TEST(PluginGuard, EachKindOfFaultEndsTheCallWithFalseAndTheCallerGoesOn) {
  const FaultCase cases[] = {{"null write", WriteNull},       {"wild read", ReadWild},
                             {"integer divide", DivideByZero}, {"ud2", Illegal},
                             {"hlt", Privileged},             {"deep", [] { Deep(40); }}};
  void* head = ChainHead();
  for (const FaultCase& c : cases) {
    // Values the caller holds in registers and on its stack survive the fault.
    volatile int before = 1234;
    std::string text = std::string("kept ") + c.name;
    bool afterFault = false;
    const bool ok = GuardedPluginCall([&] {
      c.fn();
      afterFault = true;
    });
    EXPECT_FALSE(ok) << c.name;
    EXPECT_FALSE(afterFault) << c.name;
    EXPECT_EQ(before, 1234) << c.name;
    EXPECT_EQ(text, std::string("kept ") + c.name);
    EXPECT_EQ(ChainHead(), head) << c.name << ": registration left linked";
  }
  // A string copy after the "std" fault runs forwards again.
  char src[] = "forwards", dst[sizeof src] = {};
  memcpy(dst, src, sizeof src);
  EXPECT_STREQ(dst, "forwards");
}

TEST(PluginGuard, ACallThatReturnsReportsTrueAndItsResult) {
  int r = 0;
  EXPECT_TRUE(GuardedPluginCall([&] { r = 42; }));
  EXPECT_EQ(r, 42);
}

TEST(PluginGuard, FpuStateIsRestoredAfterAFault) {
  unsigned short cw = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  const bool ok = GuardedPluginCall([] {
    // Single precision and a full x87 stack, then a fault.
    unsigned short single = 0x007F;
    __asm__ __volatile__("fldcw %0" : : "m"(single));
    for (int i = 0; i < 8; ++i) __asm__ __volatile__("fld1");
    WriteNull();
  });
  EXPECT_FALSE(ok);
  unsigned short after = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(after));
  EXPECT_EQ(after, cw);
  volatile double third = 1.0, three = 3.0;
  long double x = static_cast<long double>(third) / three;
  // With registers left in use, the first load would overflow the x87 stack into a NaN.
  EXPECT_EQ(static_cast<double>(x), 1.0 / 3.0);
}

TEST(PluginGuard, GuardsNest) {
  std::vector<std::string> trace;
  const bool outer = GuardedPluginCall([&] {
    trace.push_back(GuardedPluginCall(WriteNull) ? "inner returned" : "inner faulted");
    trace.push_back(GuardedPluginCall([] {}) ? "second returned" : "second faulted");
    trace.push_back("outer goes on");
  });
  EXPECT_TRUE(outer);
  EXPECT_EQ(trace, (std::vector<std::string>{"inner faulted", "second returned", "outer goes on"}));

  trace.clear();
  const bool outer2 = GuardedPluginCall([&] {
    GuardedPluginCall([&] { trace.push_back("inner ran"); });
    DivideByZero();
    trace.push_back("not reached");
  });
  EXPECT_FALSE(outer2);
  EXPECT_EQ(trace, std::vector<std::string>{"inner ran"});
}

TEST(PluginGuard, EachThreadHasItsOwnGuards) {
  std::atomic<int> faults{0}, returns{0};
  std::atomic<bool> go{false};
  auto worker = [&](int seed) {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < 300; ++i) {
      if ((i + seed) % 2)
        faults += GuardedPluginCall([] { WriteNull(); }) ? 0 : 1;
      else
        returns += GuardedPluginCall([] { Sleep(0); }) ? 1 : 0;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(worker, t);
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(faults.load(), 600);
  EXPECT_EQ(returns.load(), 600);
}

TEST(PluginGuard, CppExceptionsPassThroughAndTheGuardIsUnlinked) {
  void* head = ChainHead();
  std::string caught;
  try {
    GuardedPluginCall([] { throw std::runtime_error("from the call"); });
  } catch (const std::exception& e) {
    caught = e.what();
  }
  EXPECT_EQ(caught, "from the call");
  EXPECT_EQ(ChainHead(), head);
  EXPECT_FALSE(GuardedPluginCall(WriteNull)) << "a later fault is still caught";
}

std::atomic<int> g_seenByOuter{0};
constexpr DWORD kSoftware = 0xE0F0F001;

// What a handler outside the guard does with what the guard let through: resumes software
// exceptions (RaiseException returns) and breakpoints (past the int3).
bool ResumeSoftwareOrBreakpoint(DWORD code, uint8_t* volatile* ip) {
  if (code == kSoftware) {
    ++g_seenByOuter;
    return true;
  }
  if (code == EXCEPTION_BREAKPOINT) {
    ++g_seenByOuter;
    if (**ip == 0xCC) ++*ip;
    return true;
  }
  return false;
}

// What a plug-in's own handler inside the call does with its access violation: counts it and
// retries the store through a valid pointer.
bool RetryThroughValidPointer(DWORD code, void* volatile* storePointer) {
  if (code != EXCEPTION_ACCESS_VIOLATION) return false;
  ++g_seenByOuter;
  *storePointer = const_cast<int*>(&g_zero);
  return true;
}

#if defined(__i386__)
// i386: handlers of the test's own are registrations on the thread's chain.
struct Registration {
  Registration* next;
  void* handler;
};

extern "C" EXCEPTION_DISPOSITION __cdecl OuterHandler(EXCEPTION_RECORD* rec, void*, CONTEXT* ctx,
                                                      void*) {
  if (rec->ExceptionFlags & 0x6) return ExceptionContinueSearch;
  return ResumeSoftwareOrBreakpoint(rec->ExceptionCode, reinterpret_cast<uint8_t* volatile*>(&ctx->Eip))
             ? ExceptionContinueExecution
             : ExceptionContinueSearch;
}

// Installs OuterHandler below the guards for its lifetime.
struct OuterScope {
  Registration reg{static_cast<Registration*>(ChainHead()), reinterpret_cast<void*>(&OuterHandler)};
  OuterScope() { __asm__ __volatile__("movl %0, %%fs:0" : : "r"(&reg) : "memory"); }
  ~OuterScope() { __asm__ __volatile__("movl %0, %%fs:0" : : "r"(reg.next) : "memory"); }
};

extern "C" EXCEPTION_DISPOSITION __cdecl SkipFaultHandler(EXCEPTION_RECORD* rec, void*,
                                                          CONTEXT* ctx, void*) {
  if (rec->ExceptionFlags & 0x6) return ExceptionContinueSearch;
  return RetryThroughValidPointer(rec->ExceptionCode, reinterpret_cast<void* volatile*>(&ctx->Eax))
             ? ExceptionContinueExecution
             : ExceptionContinueSearch;
}

// Stores 5 through a null pointer in eax, under a registration of SkipFaultHandler.
void StoreFive() {
  Registration reg{static_cast<Registration*>(ChainHead()), reinterpret_cast<void*>(&SkipFaultHandler)};
  __asm__ __volatile__("movl %0, %%fs:0" : : "r"(&reg) : "memory");
  __asm__ __volatile__("xorl %%eax, %%eax\n movl $5, (%%eax)" : : : "eax", "memory");
  __asm__ __volatile__("movl %0, %%fs:0" : : "r"(reg.next) : "memory");
}

#else
// x86-64: handlers live in unwind tables, not on the stack. The process's unhandled-exception
// filter stands in for a handler below the guard; StoreFive is a function whose unwind data
// names SkipFaultHandler, as a plug-in's own guarded code would have.
LONG WINAPI OuterFilter(EXCEPTION_POINTERS* info) {
  return ResumeSoftwareOrBreakpoint(info->ExceptionRecord->ExceptionCode,
                                    reinterpret_cast<uint8_t* volatile*>(&info->ContextRecord->Rip))
             ? EXCEPTION_CONTINUE_EXECUTION
             : EXCEPTION_CONTINUE_SEARCH;
}

struct OuterScope {
  LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(&OuterFilter);
  ~OuterScope() { SetUnhandledExceptionFilter(previous); }
};

extern "C" EXCEPTION_DISPOSITION SkipFaultHandler(EXCEPTION_RECORD* rec, void*, CONTEXT* ctx,
                                                  void*) {
  if (rec->ExceptionFlags & 0x6) return ExceptionContinueSearch;
  return RetryThroughValidPointer(rec->ExceptionCode, reinterpret_cast<void* volatile*>(&ctx->Rax))
             ? ExceptionContinueExecution
             : ExceptionContinueSearch;
}

// StoreFive(): stores 5 through a null pointer held in rax.
extern "C" void StoreFive();
__asm__(
    ".text\n"
    ".globl StoreFive\n"
    ".def StoreFive; .scl 2; .type 32; .endef\n"
    "StoreFive:\n"
    ".seh_proc StoreFive\n"
    ".seh_handler SkipFaultHandler, @except\n"
    "  subq $40, %rsp\n"
    ".seh_stackalloc 40\n"
    ".seh_endprologue\n"
    "  xorl %eax, %eax\n"
    "  movl $5, (%rax)\n"
    "  addq $40, %rsp\n"
    "  retq\n"
    ".seh_endproc\n");
#endif

TEST(PluginGuard, SoftwareExceptionsAndBreakpointsAreNotTaken) {
  g_seenByOuter = 0;
  int reached = 0;
  bool software = false, breakpoint = false;
  {
    OuterScope outer;
    software = GuardedPluginCall([&] {
      RaiseException(kSoftware, 0, 0, nullptr);
      ++reached;
    });
    breakpoint = GuardedPluginCall([&] {
      __asm__ __volatile__("int3");
      ++reached;
    });
  }
  EXPECT_TRUE(software);
  EXPECT_TRUE(breakpoint);
  EXPECT_EQ(reached, 2);
  EXPECT_EQ(g_seenByOuter.load(), 2);
}

// A plug-in's own handler inside the call sees its fault first and keeps it.
TEST(PluginGuard, HandlersInsideTheCallSeeTheirFaultsFirst) {
  g_seenByOuter = 0;
  bool finished = false;
  const bool ok = GuardedPluginCall([&] {
    StoreFive();
    finished = true;
  });
  EXPECT_TRUE(ok);
  EXPECT_TRUE(finished);
  EXPECT_EQ(g_seenByOuter.load(), 1);
  EXPECT_EQ(g_zero, 5);
  g_zero = 0;
}

}  // namespace
