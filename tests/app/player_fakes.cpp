#include "player_fakes.h"

#include <cstring>
#include <stdexcept>

namespace fake {

Rig* g_rig = nullptr;

namespace {

Plugin& Cur() { return *g_rig->Bound(); }
// Every call records itself, counts whether the host's guard was around it, and faults or
// throws when the test asked for it.
void Enter(const std::string& call) {
  if (!g_rig->inGuard) ++g_rig->unguardedCalls;
  if (call == Cur().faultIn) g_rig->faulted = true;
  if (call == Cur().throwIn) throw std::runtime_error(call);
}
void Log(const std::string& s) {
  g_rig->calls.push_back(Cur().name + ":" + s);
  Enter(s.substr(0, s.find(':')));
}
void OutCall() {
  if (!g_rig->inGuard) ++g_rig->unguardedCalls;
}

void WA_CDECL Init() { Log("Init"); }
void WA_CDECL Quit() {}
void WA_CDECL GetFileInfo(const char* file, char* title, int* length) {
  Log(std::string("GetFileInfo:") + (file ? file : "nil"));
  std::strcpy(title, Cur().infoTitle.c_str());
  if (Cur().writesLength) *length = Cur().infoLength;
}
int WA_CDECL IsOurFile(const char* fn) {
  Log(std::string("IsOurFile:") + fn);
  return Cur().isOurFile;
}
int WA_CDECL Play(const char* fn) {
  Log(std::string("Play:") + fn);
  return Cur().playResult;
}
void WA_CDECL Pause() { Log("Pause"); Cur().paused = 1; }
void WA_CDECL UnPause() { Log("UnPause"); Cur().paused = 0; }
int WA_CDECL IsPaused() { Enter("IsPaused"); return Cur().paused; }
void WA_CDECL Stop() { Log("Stop"); }
int WA_CDECL GetLength() { Log("GetLength"); return Cur().getLength; }

int WA_CDECL OutGetOutputTime() { OutCall(); return g_rig->outputTime; }
void WA_CDECL OutSetVolume(int v) { OutCall(); g_rig->lastVolume = v; }
void WA_CDECL OutSetPan(int p) { OutCall(); g_rig->lastPan = p; }

}  // namespace

Rig::Rig() : core(*this, *this, *this) {
  g_rig = this;
  out.version = winamp::kOutModuleVersion;
  out.GetOutputTime = OutGetOutputTime;
  out.SetVolume = OutSetVolume;
  out.SetPan = OutSetPan;
  FillCatalogue();
}

Rig::~Rig() { g_rig = nullptr; }

Plugin& Rig::Add(const std::string& name, const std::string& extensions, int isOurFile) {
  auto p = std::make_unique<Plugin>();
  p->name = name;
  p->description = name + " description";
  p->extensions = extensions;
  p->extensions.push_back('\0');  // the list's closing empty text
  p->isOurFile = isOurFile;
  In_Module& m = p->mod;
  m.version = winamp::kInModuleVersion;
  m.description = p->description.data();
  m.FileExtensions = p->extensions.data();
  m.is_seekable = 1;
  m.Init = Init;
  m.Quit = Quit;
  m.GetFileInfo = GetFileInfo;
  m.IsOurFile = IsOurFile;
  m.Play = Play;
  m.Pause = Pause;
  m.UnPause = UnPause;
  m.IsPaused = IsPaused;
  m.Stop = Stop;
  m.GetLength = GetLength;
  Plugin& ref = *p;
  order.push_back(name);
  plugins[name] = std::move(p);
  return ref;
}

std::vector<std::string> Rig::Calls(const std::string& prefix) const {
  std::vector<std::string> r;
  for (const auto& c : calls)
    if (c.compare(0, prefix.size(), prefix) == 0) r.push_back(c);
  return r;
}

Plugin* Rig::Bound() const {
  for (const auto& [name, p] : plugins)
    if (&p->mod == inModule) return p.get();
  return loaded;
}

bool Rig::LoadInputPlugin(const std::string& name) {
  calls.push_back("Load:" + name);
  auto it = plugins.find(name);
  if (it == plugins.end() || it->second->loadFails) return false;
  loaded = it->second.get();
  return true;
}

In_Module* Rig::CallGetInModule() {
  return loaded && !loaded->nullRecord ? &loaded->mod : nullptr;
}

void Rig::FreeInputPlugin() {
  if (loaded) calls.push_back("Free:" + loaded->name);
  loaded = nullptr;
}

void Rig::BindInputPlugin(const std::string& name) {
  calls.push_back("Bind:" + name);
  inModule = nullptr;
  auto it = plugins.find(name);
  if (it == plugins.end() || it->second->loadFails) return;
  loaded = it->second.get();
  inModule = &loaded->mod;
}

void Rig::AttachOutputModule() {
  outModule = &out;
  if (inModule) inModule->outMod = &out;
}

bool Rig::CallPlugin(void (*call)(void*), void* context) {
  struct Scope {
    Rig& r;
    ~Scope() { r.inGuard = false; }
  } scope{*this};
  inGuard = true;
  faulted = false;
  call(context);
  return !faulted;
}

void Rig::SendEndOfFile() {
  ++endOfFileSent;
  core.EndOfEntry();
}

}  // namespace fake
