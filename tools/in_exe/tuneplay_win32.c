/* The Win32 shell of an executable tune: a small window that says what is playing and how far
 * it got, and the tune itself rendered block by block into waveOut from the main thread. The
 * player pauses a tune by suspending this thread, so no other thread may feed the device: the
 * queued blocks run out and the sound stops with it. The program ends when the tune has played
 * out or the window is closed. TUNE_SONG names the song (set by the build). */
#include <windows.h>
#include <mmsystem.h>

#include "tunesynth.h"

#define BLOCK_FRAMES 2048 /* 46 ms per block */
#define BLOCKS 4

static TunePlayer g_player;
static int16_t g_pcm[BLOCKS][BLOCK_FRAMES * 2];
static WAVEHDR g_hdr[BLOCKS];
static int g_queued[BLOCKS];
static volatile int g_closed;
static HFONT g_big;

static void time_text(char* s, uint32_t frames) {
  uint32_t secs = frames / TUNE_RATE;
  wsprintfA(s, "%u:%02u", (unsigned)(secs / 60), (unsigned)(secs % 60));
}

static void paint(HWND w) {
  const TuneSong* song = g_player.song;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  RECT rc, bar;
  char line[160], now[16], total[16];
  HBRUSH back = CreateSolidBrush(RGB(16, 12, 36));
  HBRUSH fill = CreateSolidBrush(RGB(255, 140, 40));
  HBRUSH frame = CreateSolidBrush(RGB(90, 80, 140));
  HFONT old;
  GetClientRect(w, &rc);
  FillRect(dc, &rc, back);
  SetBkMode(dc, TRANSPARENT);

  SetTextColor(dc, RGB(255, 190, 90));
  old = (HFONT)SelectObject(dc, g_big);
  TextOutA(dc, 14, 10, song->title, lstrlenA(song->title));
  SelectObject(dc, old);
  SetTextColor(dc, RGB(220, 220, 240));
  wsprintfA(line, "by %s", song->author);
  TextOutA(dc, 16, 44, line, lstrlenA(line));
  wsprintfA(line, "Tonvalo - %s", song->compo);
  TextOutA(dc, 16, 62, line, lstrlenA(line));

  bar.left = 16;
  bar.top = 88;
  bar.right = rc.right - 96;
  bar.bottom = 98;
  FrameRect(dc, &bar, frame);
  bar.right = bar.left + (int)((long long)(bar.right - bar.left) * g_player.frame / g_player.total);
  FillRect(dc, &bar, fill);
  time_text(now, g_player.frame);
  time_text(total, g_player.total);
  wsprintfA(line, "%s / %s", now, total);
  TextOutA(dc, rc.right - 86, 84, line, lstrlenA(line));

  DeleteObject(back);
  DeleteObject(fill);
  DeleteObject(frame);
  EndPaint(w, &ps);
}

static LRESULT CALLBACK wnd_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: paint(w); return 0;
    case WM_TIMER: InvalidateRect(w, NULL, FALSE); return 0;
    case WM_DESTROY: g_closed = 1; return 0;
  }
  return DefWindowProcA(w, msg, wp, lp);
}

/* Renders the next block into slot i and queues it; 0 when the tune has no more frames. */
static int queue_block(HWAVEOUT wo, int i) {
  uint32_t n = tune_render(&g_player, g_pcm[i], BLOCK_FRAMES);
  if (n == 0) return 0;
  g_hdr[i].dwBufferLength = n * 4;
  g_hdr[i].dwFlags &= ~WHDR_DONE;
  if (waveOutWrite(wo, &g_hdr[i], sizeof g_hdr[i]) != MMSYSERR_NOERROR) return 0;
  g_queued[i] = 1;
  return 1;
}

int WINAPI WinMain(HINSTANCE inst, HINSTANCE prev, LPSTR cmd, int show) {
  WNDCLASSA wc;
  WAVEFORMATEX fmt;
  HWAVEOUT wo;
  HANDLE ready = CreateEventA(NULL, FALSE, FALSE, NULL);
  HWND w;
  char caption[128];
  int i, more = 1;

  tune_start(&g_player, &TUNE_SONG);

  ZeroMemory(&wc, sizeof wc);
  wc.lpfnWndProc = wnd_proc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
  wc.lpszClassName = "TonvaloTune";
  RegisterClassA(&wc);
  g_big = CreateFontA(28, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
  wsprintfA(caption, "%s - %s", g_player.song->title, g_player.song->author);
  /* Without a desktop the tune still plays; the window is only its label. */
  w = CreateWindowA("TonvaloTune", caption, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                    CW_USEDEFAULT, CW_USEDEFAULT, 400, 140, NULL, NULL, inst, NULL);
  if (w) {
    ShowWindow(w, show);
    SetTimer(w, 1, 250, NULL);
  }

  ZeroMemory(&fmt, sizeof fmt);
  fmt.wFormatTag = WAVE_FORMAT_PCM;
  fmt.nChannels = 2;
  fmt.nSamplesPerSec = TUNE_RATE;
  fmt.wBitsPerSample = 16;
  fmt.nBlockAlign = 4;
  fmt.nAvgBytesPerSec = TUNE_RATE * 4;
  if (waveOutOpen(&wo, WAVE_MAPPER, &fmt, (DWORD_PTR)ready, 0, CALLBACK_EVENT) != MMSYSERR_NOERROR) {
    MessageBoxA(w, "No sound device could be opened.", caption, MB_OK | MB_ICONERROR);
    return 1;
  }
  for (i = 0; i < BLOCKS; ++i) {
    g_hdr[i].lpData = (LPSTR)g_pcm[i];
    g_hdr[i].dwBufferLength = sizeof g_pcm[i];
    waveOutPrepareHeader(wo, &g_hdr[i], sizeof g_hdr[i]);
    if (more) more = queue_block(wo, i);
  }

  for (;;) {
    MSG m;
    int busy = 0;
    while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    if (g_closed) {
      waveOutReset(wo);
      break;
    }
    for (i = 0; i < BLOCKS; ++i) {
      if (g_queued[i] && (g_hdr[i].dwFlags & WHDR_DONE)) g_queued[i] = 0;
      if (!g_queued[i] && more) more = queue_block(wo, i);
      busy |= g_queued[i];
    }
    if (!busy && !more) break;
    MsgWaitForMultipleObjects(1, &ready, FALSE, 100, QS_ALLINPUT);
  }

  for (i = 0; i < BLOCKS; ++i) waveOutUnprepareHeader(wo, &g_hdr[i], sizeof g_hdr[i]);
  waveOutClose(wo);
  if (w && !g_closed) DestroyWindow(w);
  return 0;
}
