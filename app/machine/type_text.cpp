#include "app/machine/type_text.h"

#include <chrono>
#include <cstring>
#include <iterator>
#include <utility>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "app/base/format.h"
#include "app/config/settings.h"
#include "app/machine/emu_run.h"
#include "app/machine/emu_thread.h"
#include "app/machine/machine_hold.h"
#include "core/Core.h"
#include "host/host.h"

const KeyTokenEntry Key_Token_Table[Key_Token_Count] = {
    {"\\(RET)", host::Vk_Return, 0, 1},  {"\\(COP)", host::Vk_Insert, 0, 1}, {"\\(ESC)", host::Vk_Escape, 0, 1},
    {"\\(TAB)", host::Vk_Tab, 0, 1},     {"\\(CAP)", host::Vk_Capital, 0, 1}, {"\\(SHI)", host::Vk_Shift, 0, 1},
    {"\\(CTR)", host::Vk_Control, 0, 1}, {"\\(CLR)", host::Vk_Back, 0, 1},   {"\\(DEL)", host::Vk_Delete, 0, 1},
    {"\\(ARL)", host::Vk_Left, 0, 1},    {"\\(ARR)", host::Vk_Right, 0, 1},  {"\\(ARU)", host::Vk_Up, 0, 1},
    {"\\(ARD)", host::Vk_Down, 0, 1},    {"\\(FN0)", 96, 0, 1},              {"\\(FN1)", 97, 0, 1},
    {"\\(FN2)", 98, 0, 1},               {"\\(FN3)", 99, 0, 1},              {"\\(FN4)", 100, 0, 1},
    {"\\(FN5)", 101, 0, 1},              {"\\(FN6)", 102, 0, 1},             {"\\(FN7)", 103, 0, 1},
    {"\\(FN8)", 104, 0, 1},              {"\\(FN9)", 105, 0, 1},             {"\\(ENT)", host::Vk_Return, 1, 1},
    {"\\(\\)", '\\', 0, 0},              {"\\(')", '\'', 0, 0},
};

std::atomic<uint32_t> Emu_Sync_Watchers{0};
std::atomic<uint32_t> Emu_Abort_Key{0};
std::atomic<uint32_t> Emu_Typist_Late_Us{0};
std::atomic<void (*)()> Emu_Typist_Key_Hook{nullptr};

namespace {

// The stop flag of the worker running on this thread (none on other threads).
thread_local const std::atomic<bool>* t_stop = nullptr;

bool Stop_Asked() { return t_stop != nullptr && t_stop->load(std::memory_order_relaxed); }

// ---- Exact timing ----
constexpr uint64_t No_Hold = UINT64_MAX;
// A hold served at the first frame's end by which the firmware has read the whole
// keyboard, in place of a time.
constexpr uint64_t Hold_At_Keyboard_Read = UINT64_MAX - 1;
std::atomic<uint64_t> g_hold_target{No_Hold};
// A hold at a keyboard read is also served at the first frame's end from this counter
// value on (No_Hold: only at the read). Set before the target.
std::atomic<uint64_t> g_read_deadline{No_Hold};
std::atomic<uint64_t> g_hold_served{0};
thread_local bool t_exact = false;
thread_local bool t_holding = false;
thread_local uint64_t t_hold_counter = 0;

// The emulation thread stands still on a hold it served without a frame's end.
std::atomic<uint32_t> g_parked{0};

// The machine stands still for a hold: paused at a frame's end, or parked.
bool Held_Still() { return Core_Emulation_Paused() || g_parked.load() != 0; }

void Release_Hold() {
  if (!t_holding) return;
  t_holding = false;
  g_parked.store(0);
  // A pause the user asked for meanwhile stays.
  if (Emu_Paused.load() == 0) Core_Pause_Emulation(0);
}

// One round of a wait: the host clock, which a headless test does not hold back.
void Nap() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// ---- Sync samples (written by the emulation thread only) ----
std::atomic<uint64_t> g_samples{0};
std::atomic<uint64_t> g_vsync_starts{0};
std::atomic<int32_t> g_crtc_state{0};
std::atomic<uint16_t> g_drive_a_state{1};
uint32_t g_last_vsync = 0;

class Sync_Watch {
 public:
  Sync_Watch() { Emu_Sync_Watchers.fetch_add(1); }
  ~Sync_Watch() { Emu_Sync_Watchers.fetch_sub(1); }
  Sync_Watch(const Sync_Watch&) = delete;
  Sync_Watch& operator=(const Sync_Watch&) = delete;
  // Until the emulation thread has sampled at least once since the watch began.
  bool Fresh_Sample() const {
    while (g_samples.load(std::memory_order_acquire) <= start_) {
      if (!Emu_Typing_May_Go_On()) return false;
      Nap();
    }
    return true;
  }

 private:
  const uint64_t start_ = g_samples.load(std::memory_order_acquire);
};

// ---- Keyboard mapping while typing by character ----
// Two typists may overlap (a script and a text file): the configured mapping comes back
// when the last one ends.
std::mutex g_mapping_mutex;
int g_typists = 0;

class Mapping_By_Character {
 public:
  Mapping_By_Character() {
    std::lock_guard<std::mutex> lock(g_mapping_mutex);
    ++g_typists;
    Core_Mapping_Keyboard(1);
  }
  ~Mapping_By_Character() {
    std::lock_guard<std::mutex> lock(g_mapping_mutex);
    if (--g_typists == 0) Core_Mapping_Keyboard(Setting_Mapping_Clavier != 0 ? 1 : 0);
  }
  Mapping_By_Character(const Mapping_By_Character&) = delete;
  Mapping_By_Character& operator=(const Mapping_By_Character&) = delete;
};

// What a typist holds down, let go of on every way out.
class Held_Keys {
 public:
  Held_Keys() = default;
  Held_Keys(const Held_Keys&) = delete;
  Held_Keys& operator=(const Held_Keys&) = delete;
  ~Held_Keys() {
    Release_Char();
    Release_Key();
  }
  void Press_Char(char16_t c) {
    character_ = c;
    Core_Key_Write_Display_Char(c, 1);
    Told();
  }
  void Release_Char() {
    if (character_ == 0) return;
    Core_Key_Write_Display_Char(character_, 0);
    character_ = 0;
    Told();
  }
  void Press_Key(uint8_t code, uint32_t extended) {
    key_ = code;
    extended_ = extended != 0 ? 1 : 0;
    key_down_ = true;
    Core_Key_Write_State(code, 1, extended_);
    Told();
  }
  void Release_Key() {
    if (!key_down_) return;
    Core_Key_Write_State(key_, 0, extended_);
    key_down_ = false;
    Told();
  }

 private:
  static void Told() {
    if (auto* hook = Emu_Typist_Key_Hook.load(std::memory_order_acquire)) hook();
  }
  char16_t character_ = 0;
  uint8_t key_ = 0, extended_ = 0;
  bool key_down_ = false;
};

// Typing keeps its key times on the emulated clock whatever the host's delays: the
// machine stops at each key time until the typist has acted (a few microseconds of real
// time), as scripts already have it. A typist inside a script keeps the script's own.
class Exact_Typing {
 public:
  Exact_Typing() : began_(!t_exact) {
    if (began_) Emu_Exact_Timing_Begin();
  }
  ~Exact_Typing() {
    if (began_) Emu_Exact_Timing_End();
  }
  Exact_Typing(const Exact_Typing&) = delete;
  Exact_Typing& operator=(const Exact_Typing&) = delete;

 private:
  const bool began_;
};

bool Is_Surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// What a press stands for, to tell a key typed again: a character (a letter in either
// case is one key) or a virtual key (above 0xFFFF).
uint32_t Key_Identity(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<uint32_t>(c + 32) : c; }
uint32_t Virtual_Key_Identity(uint32_t code) { return 0x10000u + code; }

bool Wait_Keyboard_Read_Within(uint64_t bound_us);
bool Acted_Late(bool waited);
// Ten frames: a firmware that scans the keyboard reads it whole (five scans) in five.
constexpr uint64_t Repeat_Read_Bound_Us = 200000;

// A key typed again right after it was let go: the firmware takes the two presses for
// one unless a keyboard scan saw it up in between, which a timed gap does not promise
// (a busy firmware scans late). The release cleared the read counts, so a full keyboard
// read from now on is one made after it. A program that no longer scans the keyboard
// (its interrupts off) makes none: after a few frames the typing goes on by its times.
bool Seen_Released(uint32_t last, uint32_t next, uint64_t gap_us) {
  if (gap_us == 0 || last != next) return true;
  return Acted_Late(Wait_Keyboard_Read_Within(Repeat_Read_Bound_Us));
}

const KeyTokenEntry* Token_At(const std::u16string& text, size_t at) {
  for (const KeyTokenEntry& entry : Key_Token_Table) {
    const size_t length = std::strlen(entry.Token);
    if (at + length > text.size()) continue;
    bool same = true;
    for (size_t i = 0; i < length && same; ++i) same = text[at + i] == static_cast<char16_t>(entry.Token[i]);
    if (same) return &entry;
  }
  return nullptr;
}

// ---- Workers ----
struct Worker {
  std::string name;
  std::unique_ptr<host::Thread> thread;
};
std::mutex g_workers_mutex;
std::list<Worker> g_workers;

// Takes the workers `which` picks out of the list, to be joined once the lock is let go: a
// join on the window thread serves the calls workers wait on meanwhile, and such a call
// may start a worker itself (a script's key_from_file), which takes the lock again.
template <typename Which>
std::list<Worker> Take_Locked(Which which) {
  std::list<Worker> taken;
  for (auto it = g_workers.begin(); it != g_workers.end();) {
    const auto next = std::next(it);
    if (which(*it)) taken.splice(taken.end(), g_workers, it);
    it = next;
  }
  return taken;
}

void Stop_And_Join(std::list<Worker>& workers, uint32_t timeout_ms) {
  for (auto& worker : workers) worker.thread->Request_Stop();
  for (auto& worker : workers) worker.thread->Join(timeout_ms);
}

}  // namespace

bool Emu_Typing_May_Go_On() {
  // A run whose emulation thread ended early (no memory left) has no machine to wait on.
  return Emulation_Timer_Handle.load(std::memory_order_relaxed) != 0 &&
         Emu_Abort_Key.load(std::memory_order_relaxed) == 0 && !Stop_Asked() && Emu_Threads_Running();
}

bool Emu_Worker_Stop_Asked() { return Stop_Asked(); }

namespace {

// Waits until `ready` holds and a hold served after `served` has the machine still. On
// giving up, `withdraw` runs first (nothing may ask for a hold after it), the pending hold
// is withdrawn and one served meanwhile let go at once.
bool Await_Hold(uint64_t served, const std::function<bool()>& ready, const std::function<void()>& withdraw) {
  while (!ready() || g_hold_served.load(std::memory_order_acquire) == served || !Held_Still()) {
    if (!Emu_Typing_May_Go_On()) {
      withdraw();
      g_hold_target.store(No_Hold);
      if (g_hold_served.load(std::memory_order_acquire) != served) {
        g_parked.store(0);
        Core_Pause_Emulation(0);
      }
      return false;
    }
    Nap();
  }
  t_holding = true;
  t_hold_counter = Core_Get_Counter_1Mhz();
  return true;
}

bool Hold_At(uint64_t target, uint64_t read_deadline = No_Hold) {
  const uint64_t served = g_hold_served.load(std::memory_order_acquire);
  g_read_deadline.store(read_deadline, std::memory_order_relaxed);
  g_hold_target.store(target, std::memory_order_release);
  Release_Hold();
  return Await_Hold(served, [] { return true; }, [] {});
}

}  // namespace

namespace {
// The machine has one hold: one worker at a time goes by exact timing. Two would each take
// the other's stop for their own (a script waiting while its key_from_file types beside
// it hung both); the second waits as observers do, the machine left running.
std::atomic<bool> g_exact_taken{false};
}  // namespace

void Emu_Exact_Timing_Begin() {
  t_holding = false;
  if (t_exact) return;
  bool free = false;
  t_exact = g_exact_taken.compare_exchange_strong(free, true);
}

void Emu_Exact_Timing_End() {
  Release_Hold();
  if (t_exact) g_exact_taken.store(false);
  t_exact = false;
}

bool Emu_Hold_Next_Frame() { return t_exact && Hold_At(0); }

namespace {
bool Read_Hold_Due() {
  return Core_Key_Read_Keyboard() || Core_Get_Counter_1Mhz() >= g_read_deadline.load(std::memory_order_relaxed);
}
}  // namespace

void Emu_Serve_Hold() {
  const uint64_t target = g_hold_target.load(std::memory_order_acquire);
  if (target == No_Hold) return;
  if (target == Hold_At_Keyboard_Read ? !Read_Hold_Due() : Core_Get_Counter_1Mhz() < target) return;
  g_hold_target.store(No_Hold, std::memory_order_relaxed);
  Machine_Hold_Pause_For_Waiter();
  g_hold_served.fetch_add(1, std::memory_order_release);
}

bool Emu_Hold_Overdue() {
  uint64_t target = g_hold_target.load(std::memory_order_acquire);
  // A machine that ends no frame makes no interrupt either: its firmware reads no keys.
  // A read waited for with a bound is overdue from the bound on.
  if (target == Hold_At_Keyboard_Read) target = g_read_deadline.load(std::memory_order_relaxed);
  return target < Hold_At_Keyboard_Read && Core_Get_Counter_1Mhz() >= target + Hold_Without_Frame_Us;
}

void Emu_Park(const std::atomic<bool>& stop) {
  g_hold_target.store(No_Hold, std::memory_order_relaxed);
  g_parked.store(1);
  g_hold_served.fetch_add(1, std::memory_order_release);
  Machine_Hold_Park_While([] { return g_parked.load() != 0; }, stop);
  g_parked.store(0);
}

namespace {
// Pairs ED 00 ED 00 seen so far, and a waiter's wish to stop the machine at the next.
std::atomic<uint64_t> g_zero_pairs{0};
std::atomic<bool> g_zero_hold{false};
}  // namespace

void Emu_SSM_Zero_Pair() {
  // The stop is asked for from here, on the frame of the pair, not from the waiter's
  // next look: a script then goes on from the same frame on every run.
  if (g_zero_hold.exchange(false)) g_hold_target.store(0, std::memory_order_release);
  g_zero_pairs.fetch_add(1, std::memory_order_release);
}

bool Emu_Wait_SSM_Zero() {
  Release_Hold();
  const uint64_t served = g_hold_served.load(std::memory_order_acquire);
  const uint64_t pairs = g_zero_pairs.load(std::memory_order_acquire);
  const auto seen = [pairs] { return g_zero_pairs.load(std::memory_order_acquire) != pairs; };
  if (t_exact) {
    g_zero_hold.store(true);
    return Await_Hold(served, seen, [] { g_zero_hold.store(false); });
  }
  while (!seen()) {
    if (!Emu_Typing_May_Go_On()) return false;
    Nap();
  }
  return true;
}

namespace {
bool Wait_Keyboard_Or_Delay(uint64_t delay_us) {
  if (t_exact) {
    // The keyboard read is waited for with the machine stopped where it happened, as a
    // time is: a machine left running until the worker looks would go on by a number of
    // instructions the host decides.
    if (delay_us == 0) return Hold_At(Hold_At_Keyboard_Read);
    const uint64_t start = t_holding ? t_hold_counter : Core_Get_Counter_1Mhz();
    return Hold_At(start + delay_us);
  }
  Release_Hold();
  if (delay_us == 0) {
    for (;;) {
      if (!Emu_Typing_May_Go_On()) return false;
      if (Core_Key_Read_Keyboard()) return true;
      Nap();
    }
  }
  const uint64_t start = Core_Get_Counter_1Mhz();
  for (;;) {
    if (!Emu_Typing_May_Go_On()) return false;
    if (Core_Get_Counter_1Mhz() - start >= delay_us) return true;
    Nap();
  }
}

// A keyboard read, or the bound's end, whichever comes first.
bool Wait_Keyboard_Read_Within(uint64_t bound_us) {
  if (t_exact) {
    const uint64_t start = t_holding ? t_hold_counter : Core_Get_Counter_1Mhz();
    return Hold_At(Hold_At_Keyboard_Read, start + bound_us);
  }
  Release_Hold();
  const uint64_t start = Core_Get_Counter_1Mhz();
  for (;;) {
    if (!Emu_Typing_May_Go_On()) return false;
    if (Core_Key_Read_Keyboard() || Core_Get_Counter_1Mhz() - start >= bound_us) return true;
    Nap();
  }
}

bool Acted_Late(bool waited) {
  if (!waited) return false;
  if (const uint32_t late = Emu_Typist_Late_Us.load(std::memory_order_relaxed)) {
    std::this_thread::sleep_for(std::chrono::microseconds(late));
  }
  return true;
}
}  // namespace

bool Emu_Wait_Keyboard_Or_Delay(uint64_t delay_us) { return Acted_Late(Wait_Keyboard_Or_Delay(delay_us)); }

namespace {
// A waiter's wish to stop the machine at the end of the frame in which the next VSYNC
// starts (exact timing).
std::atomic<bool> g_vsync_hold{false};
}  // namespace

bool Emu_Wait_VSync() {
  if (t_exact) {
    // The machine stops at the end of the VSYNC's frame, asked for by the emulation thread
    // when it sees the VSYNC start: left running until the worker looks, it would go on by
    // as many frames as the host is late, and what the script does next would land on any
    // of them.
    Sync_Watch watch;
    const uint64_t served = g_hold_served.load(std::memory_order_acquire);
    const uint64_t starts = g_vsync_starts.load(std::memory_order_acquire);
    g_vsync_hold.store(true);
    Release_Hold();
    return Await_Hold(
        served, [starts] { return g_vsync_starts.load(std::memory_order_acquire) != starts; },
        [] { g_vsync_hold.store(false); });
  }
  Release_Hold();
  Sync_Watch watch;
  if (!watch.Fresh_Sample()) return false;
  const uint64_t starts = g_vsync_starts.load(std::memory_order_acquire);
  while (g_vsync_starts.load(std::memory_order_acquire) == starts) {
    if (!Emu_Typing_May_Go_On()) return false;
    Nap();
  }
  return true;
}

bool Emu_Wait_While_CRTC_State(int32_t state) {
  Release_Hold();
  Sync_Watch watch;
  if (!watch.Fresh_Sample()) return false;
  while (g_crtc_state.load(std::memory_order_acquire) == state) {
    if (!Emu_Typing_May_Go_On()) return false;
    Nap();
  }
  return true;
}

bool Emu_Wait_Drive_A(bool idle) {
  Release_Hold();
  Sync_Watch watch;
  if (!watch.Fresh_Sample()) return false;
  while ((g_drive_a_state.load(std::memory_order_acquire) == 1) == idle) {
    if (!Emu_Typing_May_Go_On()) return false;
    Nap();
  }
  return true;
}

void Emu_Sample_Sync_Signals(bool fresh) {
  const uint32_t vsync = Core_GA_Read_Register(27) != 0 ? 1 : 0;
  // After a time unwatched the last level is stale: it only becomes the reference.
  if (!fresh && g_last_vsync == 0 && vsync == 1) {
    if (g_vsync_hold.exchange(false)) g_hold_target.store(0, std::memory_order_release);
    g_vsync_starts.fetch_add(1, std::memory_order_release);
  }
  g_last_vsync = vsync;
  g_crtc_state.store(Core_CRTC_Read_Register(22), std::memory_order_release);
  g_drive_a_state.store(Core_Disk_Get_FDC_State(0), std::memory_order_release);
  g_samples.fetch_add(1, std::memory_order_release);
}

Emu_Typist_Keyboard::Emu_Typist_Keyboard() { Core_Key_Typist_Begin(); }
Emu_Typist_Keyboard::~Emu_Typist_Keyboard() { Core_Key_Typist_End(); }

int Emu_Type_Text(std::string text, uint16_t initial_ms, uint16_t key_ms, uint32_t with_return) {
  const std::u16string chars = App_Utf16_From_Utf8(text);
  text.clear();
  const Emu_Typist_Keyboard keyboard;
  Mapping_By_Character mapping;
  const Exact_Typing exact;
  Held_Keys held;
  const uint64_t key_us = uint64_t{key_ms} * 1000;
  if (!Emu_Wait_Keyboard_Or_Delay(uint64_t{initial_ms} * 1000)) return 1;
  uint32_t last = 0;
  for (const char16_t c : chars) {
    if (!Emu_Typing_May_Go_On()) return 1;
    // Characters beyond 16 bits have no CPC key.
    if (Is_Surrogate(c)) continue;
    if (!Seen_Released(last, Key_Identity(c), key_us)) return 1;
    held.Press_Char(c);
    if (!Emu_Wait_Keyboard_Or_Delay(key_us)) return 1;
    held.Release_Char();
    if (!Emu_Wait_Keyboard_Or_Delay(key_us)) return 1;
    last = Key_Identity(c);
  }
  if (with_return == 1) {
    if (!Emu_Typing_May_Go_On()) return 1;
    held.Press_Key(host::Vk_Return, 0);
    if (!Emu_Wait_Keyboard_Or_Delay(key_us)) return 1;
    held.Release_Key();
    if (!Emu_Wait_Keyboard_Or_Delay(key_us)) return 1;
  }
  return 0;
}

int Emu_Type_Text_With_Keys(std::string text, uint64_t key_us, uint64_t gap_us, uint64_t return_us) {
  const std::u16string chars = App_Utf16_From_Utf8(text);
  text.clear();
  const Emu_Typist_Keyboard keyboard;
  const Exact_Typing exact;
  Held_Keys held;
  if (!Emu_Wait_Keyboard_Or_Delay(gap_us)) return 1;
  size_t at = 0;
  uint32_t last = 0;
  while (at < chars.size()) {
    if (!Emu_Typing_May_Go_On()) return 1;
    const KeyTokenEntry* token = chars[at] == u'\\' ? Token_At(chars, at) : nullptr;
    if (token != nullptr && token->Is_Virtual_Key != 0) {
      at += std::strlen(token->Token);
      if (!Seen_Released(last, Virtual_Key_Identity(token->Code), gap_us)) return 1;
      last = Virtual_Key_Identity(token->Code);
      held.Press_Key(static_cast<uint8_t>(token->Code), token->Extended);
      if (!Emu_Wait_Keyboard_Or_Delay(token->Code == host::Vk_Return ? return_us : key_us)) return 1;
      held.Release_Key();
      if (!Emu_Wait_Keyboard_Or_Delay(gap_us)) return 1;
      continue;
    }
    // A character token stands for its own length, not six characters.
    const char16_t c = token != nullptr ? static_cast<char16_t>(token->Code) : chars[at];
    at += token != nullptr ? std::strlen(token->Token) : 1;
    if (Is_Surrogate(c)) continue;
    if (!Seen_Released(last, Key_Identity(c), gap_us)) return 1;
    last = Key_Identity(c);
    held.Press_Char(c);
    if (!Emu_Wait_Keyboard_Or_Delay(key_us)) return 1;
    held.Release_Char();
    if (!Emu_Wait_Keyboard_Or_Delay(gap_us)) return 1;
  }
  return 0;
}

int Emu_Type_Text_With_Keys_By_Character(std::string text, uint64_t key_us, uint64_t gap_us, uint64_t return_us) {
  Mapping_By_Character mapping;
  return Emu_Type_Text_With_Keys(std::move(text), key_us, gap_us, return_us);
}

bool Emu_Start_Worker(const std::string& name, std::function<void()> body) {
  auto thread = std::make_unique<host::Thread>();
  const bool started = thread->Start(name, [body = std::move(body)](const std::atomic<bool>& stop) {
    t_stop = &stop;
    body();
    t_stop = nullptr;
  });
  if (!started) return false;
  std::list<Worker> ended;
  {
    std::lock_guard<std::mutex> lock(g_workers_mutex);
    ended = Take_Locked([](const Worker& w) { return !w.thread->Running(); });
    g_workers.push_back({name, std::move(thread)});
  }
  for (auto& worker : ended) worker.thread->Join(0);
  return true;
}

void Emu_Stop_Workers(uint32_t timeout_ms) {
  std::list<Worker> workers;
  {
    std::lock_guard<std::mutex> lock(g_workers_mutex);
    workers.swap(g_workers);
  }
  Stop_And_Join(workers, timeout_ms);
}

void Emu_Stop_Workers_Named(const std::string& name, uint32_t timeout_ms) {
  std::list<Worker> workers;
  {
    std::lock_guard<std::mutex> lock(g_workers_mutex);
    workers = Take_Locked([&](const Worker& w) { return w.name == name; });
  }
  Stop_And_Join(workers, timeout_ms);
}

size_t Emu_Workers_Running() {
  std::lock_guard<std::mutex> lock(g_workers_mutex);
  size_t running = 0;
  for (const auto& worker : g_workers) running += worker.thread->Running() ? 1 : 0;
  return running;
}

bool Emu_Run_On_UI(const std::function<void()>& task) {
  const std::atomic<bool>* stop = t_stop;
  bool ran = false;
  host::Run_On_UI([&] {
    if (stop != nullptr && stop->load()) return;
    task();
    ran = true;
  });
  return ran;
}
