// plugrender: plays a file through any Winamp 2 input plug-in, bound by the player's own host
// (ioplug, module loader), and writes what the plug-in outputs to a WAV file.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/DLLLoader.h"
#include "host/dllin.h"
#include "host/ioplug.h"
#include "wav_out.h"

namespace {

const char kUsage[] =
    "usage: plugrender [options] <plugin> <input file> <output.wav>\n"
    "\n"
    "Binds <plugin> (a DLL path, or in_mod.dll / in_z0rba.dll / in_exe.dll for the images\n"
    "carried inside the player) as the player does, plays <input file> and writes the\n"
    "plug-in's output to <output.wav> (16-bit PCM, 8-bit PCM or 32-bit float as the plug-in\n"
    "opens it). Prints the plug-in's title and length for the file.\n"
    "\n"
    "options:\n"
    "  --ms N        stop once N ms of output were written (default: the end-of-file notice)\n"
    "  --seek MS     ask for a seek to MS (carried out on the decode thread, as in the player)\n"
    "  --seek-at T   ... once T ms of output were written (default 0: before the first block)\n"
    "  --timeout S   give up after S seconds of wall time (default 600)\n"
    "  --help        this text\n"
    "\n"
    "exit status: 0 rendered to the end (or to --ms), 1 timed out, 2 bad arguments or the\n"
    "plug-in could not be loaded, 3 Play failed, 4 the WAV file could not be written.\n";

int g_endOfFile = 0;

LRESULT CALLBACK WindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == winamp::kWmEndOfFile) ++g_endOfFile;
  return DefWindowProcA(w, m, wp, lp);
}

bool ParseInt(const char* text, long long& out) {
  char* end = nullptr;
  out = std::strtoll(text, &end, 10);
  return end && *end == 0 && end != text;
}

}  // namespace

int main(int argc, char** argv) {
  long long limitMs = -1, seekMs = -1, seekAt = 0, timeoutS = 600;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    long long* target = a == "--ms" ? &limitMs : a == "--seek" ? &seekMs : a == "--seek-at" ? &seekAt
                                   : a == "--timeout" ? &timeoutS : nullptr;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (target) {
      if (i + 1 >= argc || !ParseInt(argv[i + 1], *target)) {
        std::fprintf(stderr, "plugrender: %s needs a number\n%s", a.c_str(), kUsage);
        return 2;
      }
      ++i;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      std::fprintf(stderr, "plugrender: unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string& plugin = positional[0];
  const std::string& input = positional[1];
  const std::string& output = positional[2];

  InitModuleLoader();
  RegisterCarriedPlugins();
  WNDCLASSA wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "PPPlugRenderWindow";
  RegisterClassA(&wc);
  // Message-only: it receives the end-of-file notice and needs no display.
  HWND window = CreateWindowA(wc.lpszClassName, "plugrender", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  SetHostWindows(window, window, wc.hInstance);

  // Checked first so a missing plug-in is reported here rather than in a message box.
  if (!LoadInputPlugin(plugin.c_str())) {
    std::fprintf(stderr, "plugrender: cannot load %s or it has no winampGetInModule2\n", plugin.c_str());
    FreeInputPlugin();
    ShutdownModuleLoader();
    return 2;
  }
  BindInputPlugin(plugin.c_str());
  In_Module* mod = InModule.load();
  if (!mod) {
    ShutdownModuleLoader();
    return 2;
  }
  AttachOutputModuleRecord(pp::host::WavOutModule(output));
  ClearScope();
  PendingSeek = seekMs >= 0 && seekAt <= 0 ? static_cast<int32_t>(seekMs) : -1;
  if (PendingSeek != -1) pp::host::HoldBackUntilFlush();
  bool seekAsked = seekMs < 0 || seekAt <= 0;
  // The plug-in is held where the caller has to act: at the delayed seek, then at the limit.
  pp::host::SetWavOutHold(seekAsked ? limitMs : limitMs >= 0 && limitMs < seekAt ? limitMs : seekAt);

  if (mod->Play(input.c_str()) != 0) {
    std::fprintf(stderr, "plugrender: the plug-in could not play %s\n", input.c_str());
    FreeInputPlugin();
    ShutdownModuleLoader();
    return 3;
  }
  std::vector<char> title(winamp::kTitleBufferSize, 0);
  int length = 0;
  mod->GetFileInfo(nullptr, title.data(), &length);
  std::printf("plugin: %s\ntitle: %s\nlength: %d ms\n", mod->description ? mod->description : "",
              title.data(), length);
  std::fflush(stdout);

  int status = 0;
  const DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    if (g_endOfFile > 0) break;
    const long long written = pp::host::WavOutWrittenMs();
    if (!seekAsked && written >= seekAt) {
      PendingSeek = static_cast<int32_t>(seekMs);
      seekAsked = true;
      pp::host::SetWavOutHold(limitMs);
    }
    if (limitMs >= 0 && written >= limitMs) break;
    if (GetTickCount() - start > static_cast<DWORD>(timeoutS * 1000)) {
      std::fprintf(stderr, "plugrender: timed out after %lld s\n", timeoutS);
      status = 1;
      break;
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  mod->Stop();
  FreeInputPlugin();
  InModule = nullptr;
  const pp::host::WavOutStats& stats = pp::host::WavOutStatistics();
  std::printf("format: %d Hz, %d channels, %d bits\nwritten: %lld bytes, %d seeks\n", stats.rate, stats.channels,
              stats.bits, static_cast<long long>(stats.bytes), stats.flushes);
  ShutdownModuleLoader();
  if (stats.failed || stats.opens == 0) {
    std::fprintf(stderr, "plugrender: %s was not written completely\n", output.c_str());
    return 4;
  }
  return status;
}
