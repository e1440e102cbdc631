// What the test plug-in saw of its host, read by the tests through TestPluginReport.
#pragma once

#include "common/winamp.h"

struct TestPluginReportData {
  volatile long initCalls = 0;
  volatile long quitCalls = 0;
  Out_Module* volatile outModAtInit = nullptr;
  Out_Module* volatile outModAtPlay = nullptr;
  volatile long setOutputTimeCalls = 0;
  volatile long lastSeekMs = -1;
  volatile unsigned long seekThreadId = 0;
  volatile unsigned long decodeThreadId = 0;
  volatile long framesWritten = 0;
  // C++ exceptions Play threw and caught inside the plug-in (one per call).
  volatile long exceptionsCaughtInPlay = 0;
};

typedef TestPluginReportData*(WA_CDECL* TestPluginReportProc)();
