// RunPluginCall on x86-64 Windows: a function of our own with an exception handler in its
// unwind data.
//
// On x86-64 there is no handler chain on the stack: the dispatcher walks the call frames
// through the unwind tables of the modules (the mapped plug-ins register theirs with the
// loader) and calls the handler each function names. pp_guard_call_x64 below is an assembly
// function whose unwind data names GuardHandler, and it is the frame that calls into the
// plug-in. A fault that no frame nearer the fault handles (the plug-in's own handlers and
// those of system functions it calls, such as IsBadReadPtr, come first) reaches GuardHandler,
// which unwinds every frame above ours with RtlUnwindEx (destructors and the plug-in's own
// termination handlers run as for any unwinding) and resumes at the fault exit of
// pp_guard_call_x64, which then returns 1. Nested guards and other threads need nothing
// extra: the frames are per thread and per call. C++ exceptions (GCC's SEH-based unwinding on
// x86-64) and breakpoints are left alone: the handler declines everything but faults and
// ignores unwinding passes.
//
// Why not a vectored handler: it runs before any frame-based handler, so it would take faults
// away from a plug-in or a system function that expects to handle them itself, and it would
// need a per-thread record of the active guard.
#include "host/plugin_guard.h"
#include "host/plugin_guard_faults.h"

#include <windows.h>

#include <cstdint>

#if !defined(__x86_64__)
#error "plugin_guard_win64.cpp is written for x86-64"
#endif

// pp_guard_call_x64(call, context): calls call(context); 0 when it returned, 1 when a fault
// inside it was taken by GuardHandler.
extern "C" int pp_guard_call_x64(void (*call)(void*), void* context);
extern "C" void pp_guard_fault_exit_x64();
extern "C" EXCEPTION_DISPOSITION GuardHandler(EXCEPTION_RECORD* record, void* establisher,
                                              CONTEXT* context, DISPATCHER_CONTEXT* dispatch);

__asm__(
    ".text\n"
    ".p2align 4\n"
    ".globl pp_guard_call_x64\n"
    ".def pp_guard_call_x64; .scl 2; .type 32; .endef\n"
    "pp_guard_call_x64:\n"
    ".seh_proc pp_guard_call_x64\n"
    ".seh_handler GuardHandler, @except\n"
    // 32 bytes of home space for the callee, 8 more to align the stack to 16 at the call.
    "  subq $40, %rsp\n"
    ".seh_stackalloc 40\n"
    ".seh_endprologue\n"
    "  movq %rcx, %rax\n"
    "  movq %rdx, %rcx\n"
    "  callq *%rax\n"
    "  xorl %eax, %eax\n"
    "1:\n"
    "  addq $40, %rsp\n"
    "  retq\n"
    // RtlUnwindEx resumes here with the stack pointer of this frame's body.
    // The fault may have left the direction flag set; the calling convention wants it clear.
    ".globl pp_guard_fault_exit_x64\n"
    "pp_guard_fault_exit_x64:\n"
    "  cld\n"
    "  movl $1, %eax\n"
    "  jmp 1b\n"
    "  nop\n"
    ".seh_endproc\n");

namespace {

constexpr DWORD kUnwinding = 0x2 | 0x4;  // EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND

uint16_t FpuControlWord() {
  uint16_t cw;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  return cw;
}

uint32_t Mxcsr() {
  uint32_t v;
  __asm__ __volatile__("stmxcsr %0" : "=m"(v));
  return v;
}

// A fault may leave the x87 stack and the rounding or exception masks in any state.
void RestoreFloatingPoint(uint16_t cw, uint32_t mxcsr) {
  __asm__ __volatile__("fninit\n\tfldcw %0\n\tldmxcsr %1" : : "m"(cw), "m"(mxcsr) : "memory");
}

}  // namespace

extern "C" EXCEPTION_DISPOSITION GuardHandler(EXCEPTION_RECORD* record, void* establisher,
                                              CONTEXT* context, DISPATCHER_CONTEXT* dispatch) {
  if (!record || !context || !dispatch ||
      (record->ExceptionFlags & (kUnwinding | EXCEPTION_NONCONTINUABLE)))
    return ExceptionContinueSearch;
  if (!pp::guard::IsFault(record->ExceptionCode)) return ExceptionContinueSearch;
  RtlUnwindEx(establisher, reinterpret_cast<void*>(&pp_guard_fault_exit_x64), record,
              reinterpret_cast<void*>(static_cast<uintptr_t>(1)), context,
              dispatch->HistoryTable);
  return ExceptionContinueSearch;  // not reached: RtlUnwindEx resumes at the fault exit
}

bool RunPluginCall(void (*call)(void*), void* context) {
  const uint16_t cw = FpuControlWord();
  const uint32_t mxcsr = Mxcsr();
  if (pp_guard_call_x64(call, context) == 0) return true;
  RestoreFloatingPoint(cw, mxcsr);
  return false;
}
