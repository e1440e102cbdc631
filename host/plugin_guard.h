// Calls into plug-in code that may fault.
//
// A plug-in that dereferences a bad pointer, divides by zero or runs an illegal instruction
// inside a call from the player raises a processor fault, which a C++ catch does not see. The
// player runs each call into plug-in code through RunPluginCall: a fault ends the call at once,
// the caller gets false and goes on with the call's failure value, and the program keeps
// running. C++ exceptions thrown inside the call pass through unchanged, as do breakpoints and
// every other kind of exception.
//
// Win32 (i386): a structured-exception registration on the calling thread's own handler chain
// for the length of the call, so guards nest and each thread has its own (plugin_guard_win32.cpp).
// Win64 (x86-64): the call goes through a frame whose unwind data names our handler, which
// unwinds to that frame on a fault (plugin_guard_win64.cpp).
// Native builds run no plug-in code and call straight through (plugin_guard.cpp).
#pragma once

// Runs call(context). True when it returned; false when a processor fault (access violation,
// in-page error, illegal or privileged instruction, integer division by zero or overflow,
// misaligned data, array bounds, floating-point fault) inside it ended it early. After a
// fault the stack is back where it was at entry and the x87 control word and MXCSR are
// restored to their values at entry; whatever the call had written to memory stays written.
// Stack overflows are not caught.
bool RunPluginCall(void (*call)(void*), void* context);

// RunPluginCall over any callable: GuardedPluginCall([&] { r = mod->Play(file); }).
template <typename F>
bool GuardedPluginCall(F&& f) {
  auto run = [&f] { f(); };
  using Run = decltype(run);
  return RunPluginCall([](void* p) { (*static_cast<Run*>(p))(); }, &run);
}
