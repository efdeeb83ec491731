// Typing into the emulated keyboard as a user would: each key stays down for a time
// counted on the machine's own 1 MHz counter, or until the firmware has scanned the
// keyboard, never on the host clock. These routines run on worker threads (the command
// line's automatic start, a text file being typed, a script), never on the window
// thread: they sleep about a millisecond a round while they wait, paused or not, and
// give up as soon as the emulation stops, Esc is down or their worker is asked to stop,
// letting go of every key they pressed and putting the keyboard mapping back.
//
// The workers that run them are started here too, so that the program can stop and
// join every one of them on its way out.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// One escape token of text typed with keys: "\(RET)" presses the host's Return key,
// "\(\)" types a backslash. Code is a virtual-key code when Is_Virtual_Key is 1, else the
// character to type.
struct KeyTokenEntry {
  const char* Token;
  uint16_t Code;
  uint32_t Extended;
  uint32_t Is_Virtual_Key;
};
constexpr size_t Key_Token_Count = 26;
extern const KeyTokenEntry Key_Token_Table[Key_Token_Count];
// 1 while Esc is down: ends typing, waits and scripts.
extern std::atomic<uint32_t> Emu_Abort_Key;
// A loaded host in tests: a typist acts this many microseconds of real time late after
// each of its waits. 0 in the program.
extern std::atomic<uint32_t> Emu_Typist_Late_Us;
// Called by a typist right after each key it presses or lets go of (tests watch the keys
// this way: a poll may miss a press that lasts only a few microseconds of real time).
// Null in the program.
extern std::atomic<void (*)()> Emu_Typist_Key_Hook;
// How long the way out waits for each worker (typing, command line) to end.
constexpr uint32_t Worker_Join_Ms = 2000;

// While one lives, the user's keys stay out of the emulated keyboard (Core_Key_Typist_Begin
// and End): a Shift tapped while a text is typed would change the text. Esc and the F-keys
// keep their meaning to the program. The typing routines below take one each; a text file
// typed line by line takes one for the whole file, so that no key slips in between lines.
class Emu_Typist_Keyboard {
 public:
  Emu_Typist_Keyboard();
  ~Emu_Typist_Keyboard();
  Emu_Typist_Keyboard(const Emu_Typist_Keyboard&) = delete;
  Emu_Typist_Keyboard& operator=(const Emu_Typist_Keyboard&) = delete;
};

// Each of these returns false when it gave up (emulation stopped, Esc, worker stopped).
// delay_us 0: until the firmware has read every keyboard row five times; otherwise that
// many microseconds of emulated time.
bool Emu_Wait_Keyboard_Or_Delay(uint64_t delay_us);
// Until the Gate Array's VSYNC output next goes from 0 to 1; with exact timing the machine
// then stops at the end of that frame.
bool Emu_Wait_VSync();
// While the CRTC's sync state (its internal value 22: 0 display, 1 border, 2 VSYNC,
// 3 HSYNC, 4 both) is `state`.
bool Emu_Wait_While_CRTC_State(int32_t state);
// Drive A's light state (1 idle or no disk, 2 motor on, 3 reading, 4 writing): waits
// while it reads 1 (idle true) or while it does not (idle false).
bool Emu_Wait_Drive_A(bool idle);
// The emulation runs, Esc is up and the calling worker was not asked to stop.
bool Emu_Typing_May_Go_On();
// The calling worker was asked to stop (false off a worker).
bool Emu_Worker_Stop_Asked();

// Types UTF-8 text by character, with the keyboard mapped by character meanwhile:
// initial_ms before the first key, each press and release held key_ms (0: until the
// firmware has read the keyboard), then RETURN when with_return is 1. 0 when typed, 1
// when cut short.
int Emu_Type_Text(std::string text, uint16_t initial_ms, uint16_t key_ms, uint32_t with_return);
// Types UTF-8 text with the key tokens of Key_Token_Table: gap_us first, then per key a
// press held key_us (return_us for a Return key), its release and gap_us (either 0: until
// the firmware has read the keyboard). The keyboard mapping is left as it is. 0 when
// typed, 1 when cut short.
int Emu_Type_Text_With_Keys(std::string text, uint64_t key_us, uint64_t gap_us, uint64_t return_us);
// The same with the keyboard mapped by character meanwhile, as scripts type: text typed
// by position would come out as other characters on most host layouts.
int Emu_Type_Text_With_Keys_By_Character(std::string text, uint64_t key_us, uint64_t gap_us, uint64_t return_us);

// ---- Exact timing (scripts) -----------------------------------------------------------
// On the calling worker, from Begin to End: a wait of n microseconds stops the machine at
// the first frame that ends n microseconds of emulated time after the last such stop (a
// wait for a keyboard read, at the first frame's end after the read), and keeps it
// stopped until the worker's next wait. What the worker does in between (keys,
// media, pictures) therefore lands on the same frame, and a script run twice does the
// same thing at the same emulated moments. The other waits let the machine go first.
// One worker at a time: a worker that begins while another has exact timing waits with
// the machine left running until its End.
void Emu_Exact_Timing_Begin();
void Emu_Exact_Timing_End();
// Stops the machine at the end of the frame being drawn (exact timing only); false when
// the wait gave up.
bool Emu_Hold_Next_Frame();
// On the emulation thread at each frame's end: serves a stop asked for by a waiter.
void Emu_Serve_Hold();
// A machine that ends no frame (its CRTC stopped) would never serve a hold: once a hold
// is this far past its time without a frame's end, the emulation thread serves it itself,
// at its next instruction end, and stands still until it is let go (parks).
constexpr uint64_t Hold_Without_Frame_Us = 100000;
// On the emulation thread, between two runs of the core: a hold is that late.
bool Emu_Hold_Overdue();
// On the emulation thread, at an instruction end: serves the hold and stands still until
// it is let go and no holder is at work (holders take the machine meanwhile), or a stop.
void Emu_Park(const std::atomic<bool>& stop);

// Until the program in the machine runs the marker pair ED 00 ED 00 (the screenshot
// markers being watched); with exact timing the machine then stops at the end of that
// frame. False when the wait gave up.
bool Emu_Wait_SSM_Zero();
// On the emulation thread when it has seen that pair.
void Emu_SSM_Zero_Pair();

// ---- Workers -------------------------------------------------------------------------
// Starts `body` on a thread of its own; the waits and typing above see its stop flag.
// From any thread. False when the thread cannot be made.
bool Emu_Start_Worker(const std::string& name, std::function<void()> body);
// Asks every worker to stop and joins each (on the window thread the joins keep serving
// their host::Run_On_UI calls). At exit.
void Emu_Stop_Workers(uint32_t timeout_ms);
// The same for the workers started under `name` alone.
void Emu_Stop_Workers_Named(const std::string& name, uint32_t timeout_ms);
size_t Emu_Workers_Running();
// From a worker: runs the task on the window thread and waits for it, unless the worker
// has been asked to stop by the time the window thread gets to it (then false).
bool Emu_Run_On_UI(const std::function<void()>& task);

// ---- Sync signals ----------------------------------------------------------------------
// The Gate Array and CRTC belong to the emulation thread: while someone waits on them,
// that thread samples them between its slices into values the waiters may read.
extern std::atomic<uint32_t> Emu_Sync_Watchers;
// On the emulation thread; `fresh` is true for the first sample after a time unwatched.
void Emu_Sample_Sync_Signals(bool fresh);
