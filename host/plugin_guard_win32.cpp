// RunPluginCall on 32-bit Windows: a structured-exception registration of our own.
//
// On i386 each thread keeps a chain of exception registrations, its head at fs:[0]; when a
// fault is dispatched, vectored handlers run first, then the chain is walked from the head.
// RunPluginCall links a registration that lives in its own stack frame at the head for the
// length of the call. The plug-in's own handlers (and those of system functions it calls,
// such as IsBadReadPtr) sit nearer the head and so still see their faults first; only a fault
// that nobody inside the call handles reaches ours. Our handler then rewrites the thread's
// context to resume just after the capture point taken at entry (like longjmp: callee-saved
// registers, stack and frame pointer, instruction pointer) and returns "continue execution".
// The resumed code resets the FPU, restores the control word and MXCSR, unlinks every
// registration up to and including ours, and reports the fault.
//
// Why not a vectored handler: it runs before any frame-based handler, so it would take faults
// away from a plug-in or a system function that expects to handle them itself, and it needs a
// per-thread record of the active guard. The chain is per thread and nests by construction.
// Why not the __try1/__except1 macros of mingw-w64: they move the stack pointer behind the
// compiler's back and leave the recovery to the handler, which is unsafe in optimised code.
// C++ exceptions (DWARF-2 unwinding) do not go through the chain at all; an unwinding that
// leaves RunPluginCall unlinks the registration in a destructor.
#include "host/plugin_guard.h"
#include "host/plugin_guard_faults.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

#if !defined(__i386__)
#error "plugin_guard_win32.cpp is written for 32-bit x86"
#endif

namespace {

// The registration and the state to resume with. The first two words are the system's
// EXCEPTION_REGISTRATION_RECORD; the offsets below are used by the assembly helpers.
struct GuardFrame {
  GuardFrame* next;          // 0: the registration below ours
  void* handler;             // 4: GuardHandler
  uint32_t ebx;              // 8
  uint32_t esi;              // 12
  uint32_t edi;              // 16
  uint32_t ebp;              // 20
  uint32_t esp;              // 24: stack pointer after the capture returns
  uint32_t eip;              // 28: where the capture returns to
  uint32_t fpuControl;       // 32: x87 control word (low 16 bits)
  uint32_t mxcsr;            // 36
  uint32_t hasMxcsr;         // 40: non-zero when the processor has SSE
};
static_assert(offsetof(GuardFrame, next) == 0 && offsetof(GuardFrame, handler) == 4,
              "registration");
static_assert(offsetof(GuardFrame, ebx) == 8 && offsetof(GuardFrame, eip) == 28, "resume state");
static_assert(offsetof(GuardFrame, fpuControl) == 32 && offsetof(GuardFrame, hasMxcsr) == 40,
              "fpu");

}  // namespace

// pp_guard_capture(frame): stores the callee-saved registers, the stack pointer as it will be
// after the return, the return address, the x87 control word and MXCSR into frame; returns 0.
// A fault resumes at pp_guard_resume, which makes the same call appear to return 1.
extern "C" int pp_guard_capture(GuardFrame* frame) __asm__("pp_guard_capture_i386")
    __attribute__((returns_twice));
extern "C" void pp_guard_resume() __asm__("pp_guard_resume_i386");

__asm__(
    ".text\n"
    ".p2align 4\n"
    "pp_guard_capture_i386:\n"
    ".cfi_startproc\n"
    "  movl 4(%esp), %eax\n"
    "  movl %ebx, 8(%eax)\n"
    "  movl %esi, 12(%eax)\n"
    "  movl %edi, 16(%eax)\n"
    "  movl %ebp, 20(%eax)\n"
    "  leal 4(%esp), %ecx\n"
    "  movl %ecx, 24(%eax)\n"
    "  movl (%esp), %ecx\n"
    "  movl %ecx, 28(%eax)\n"
    "  fnstcw 32(%eax)\n"
    "  cmpl $0, 40(%eax)\n"
    "  je 1f\n"
    "  stmxcsr 36(%eax)\n"
    "1:\n"
    "  xorl %eax, %eax\n"
    "  ret\n"
    ".cfi_endproc\n"
    // Entered from the rewritten context: eax = the frame, ebx/esi/edi/ebp/esp as captured.
    ".p2align 4\n"
    "pp_guard_resume_i386:\n"
    "  cld\n"
    "  fninit\n"
    "  fldcw 32(%eax)\n"
    "  cmpl $0, 40(%eax)\n"
    "  je 2f\n"
    "  ldmxcsr 36(%eax)\n"
    "2:\n"
    "  movl 28(%eax), %ecx\n"
    "  movl $1, %eax\n"
    "  jmp *%ecx\n");

namespace {

const bool g_hasSse = IsProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE) != FALSE;

GuardFrame* ChainHead() {
  GuardFrame* head;
  __asm__ __volatile__("movl %%fs:0, %0" : "=r"(head));
  return head;
}

void SetChainHead(GuardFrame* head) {
  __asm__ __volatile__("movl %0, %%fs:0" : : "r"(head) : "memory");
}

constexpr DWORD kUnwinding = 0x2 | 0x4;  // EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND
constexpr DWORD kDirectionFlag = 0x400;

// Called by the system's dispatcher with our registration as the establisher frame.
extern "C" EXCEPTION_DISPOSITION __cdecl GuardHandler(EXCEPTION_RECORD* record, void* establisher,
                                                      CONTEXT* context, void*) {
  if (!record || !context || (record->ExceptionFlags & (kUnwinding | EXCEPTION_NONCONTINUABLE)))
    return ExceptionContinueSearch;
  if (!pp::guard::IsFault(record->ExceptionCode)) return ExceptionContinueSearch;
  GuardFrame* frame = static_cast<GuardFrame*>(establisher);
  context->Ebx = frame->ebx;
  context->Esi = frame->esi;
  context->Edi = frame->edi;
  context->Ebp = frame->ebp;
  context->Esp = frame->esp;
  context->Eax = reinterpret_cast<DWORD>(frame);
  context->Eip = reinterpret_cast<DWORD>(&pp_guard_resume);
  context->EFlags &= ~kDirectionFlag;
  return ExceptionContinueExecution;
}

// Unlinks the registration when the call returns or a C++ exception leaves it.
struct Unlink {
  GuardFrame* frame;
  ~Unlink() { SetChainHead(frame->next); }
};

}  // namespace

bool RunPluginCall(void (*call)(void*), void* context) {
  GuardFrame frame{};
  frame.handler = reinterpret_cast<void*>(&GuardHandler);
  frame.hasMxcsr = g_hasSse ? 1 : 0;
  if (pp_guard_capture(&frame) != 0) {
    // Resumed after a fault. Registrations the call had linked above ours belong to frames
    // that no longer exist: the chain goes back to what it was before ours.
    SetChainHead(frame.next);
    return false;
  }
  frame.next = ChainHead();
  SetChainHead(&frame);
  Unlink unlink{&frame};
  call(context);
  return true;
}
