// The headless backend.

#include "host/headless/headless.h"

#include <deque>
#include <map>
#include <mutex>

#include "host/backend.h"

namespace host::headless {
namespace {

// The backend's whole scripted and recorded state, every field guarded by `mutex`; the free
// functions below are the only way tests reach it, through B().
class Headless_Backend final : public Backend {
 public:
  std::mutex mutex;
  std::deque<Box_Result> box_answers;
  std::vector<Box_Record> boxes;
  std::deque<std::optional<std::filesystem::path>> file_answers;
  std::vector<File_Dialog_Record> file_dialogs;
  std::deque<std::function<void(Window)>> dialog_scripts;
  std::vector<std::pair<Window, int>> popups;
  bool audio_present = true;
  uint32_t audio_rate = 48000, audio_buffer = 1024;
  std::map<int, std::pair<Joystick_Caps, Joystick_State>> joysticks;
  std::vector<std::string> logs;

  // Puts every field back to what a fresh backend holds; the audio defaults match those of
  // Set_Audio_Device, so a test that never calls it finds a device at 48,000 Hz with 1,024 frames.
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    box_answers.clear();
    boxes.clear();
    file_answers.clear();
    file_dialogs.clear();
    dialog_scripts.clear();
    popups.clear();
    audio_present = true;
    audio_rate = 48000;
    audio_buffer = 1024;
    joysticks.clear();
    logs.clear();
  }

  bool Virtual_Clock() const override { return true; }

  // The script is taken under the lock but run after it is released, so the script may itself call
  // Answer_Boxes, Click and the like, which take the same non-recursive mutex. Queued UI work then
  // runs, and a dialog the script left open is ended with -1.
  void Run_Modal(Window dialog, const std::function<bool()>& done) override {
    std::function<void(Window)> script;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!dialog_scripts.empty()) {
        script = std::move(dialog_scripts.front());
        dialog_scripts.pop_front();
      }
    }
    if (script) script(dialog);
    detail::Drain_UI_Queue();
    if (!done()) Dialog_End(dialog, -1);
  }

  // The base backend's answer is the default, replaced by the next queued answer when there is
  // one; each box is recorded with the answer it got and whether it came from the UI thread.
  Box_Result Message_Box(Window owner, const std::string& text, const std::string& caption, Box_Icon icon,
                         Box_Buttons buttons) override {
    std::lock_guard<std::mutex> lock(mutex);
    Box_Result answer = Backend::Message_Box(owner, text, caption, icon, buttons);
    if (!box_answers.empty()) {
      answer = box_answers.front();
      box_answers.pop_front();
    }
    boxes.push_back(Box_Record{owner, text, caption, icon, buttons, Is_UI_Thread(), answer});
    return answer;
  }

  // Every dialog is recorded, answered or not; an empty queue reads as a cancel.
  std::optional<std::filesystem::path> File_Dialog(Window owner, const File_Dialog_Spec& spec, bool save) override {
    std::lock_guard<std::mutex> lock(mutex);
    file_dialogs.push_back(File_Dialog_Record{owner, save, spec});
    if (file_answers.empty()) return std::nullopt;
    auto a = file_answers.front();
    file_answers.pop_front();
    return a;
  }

  // The position is dropped: only which popup was shown, and on which window, is kept.
  void Show_Popup(Window window, int popup, int, int) override {
    std::lock_guard<std::mutex> lock(mutex);
    popups.emplace_back(window, popup);
  }

  // With no device, false is returned and *rate and *buffer_frames are left as they were.
  bool Audio_Open(uint32_t* rate, uint32_t* buffer_frames) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (!audio_present) return false;
    *rate = audio_rate;
    *buffer_frames = audio_buffer;
    return true;
  }

  // The count is the highest plugged index plus one, so gaps count: controllers plugged at 0 and 3
  // give 4, while Caps_Of(1) and Read(1) return false.
  int Joystick_Count() override {
    std::lock_guard<std::mutex> lock(mutex);
    return joysticks.empty() ? 0 : joysticks.rbegin()->first + 1;
  }
  bool Joystick_Caps_Of(int index, Joystick_Caps& caps) override {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = joysticks.find(index);
    if (it == joysticks.end()) return false;
    caps = it->second.first;
    return true;
  }
  bool Joystick_Read(int index, Joystick_State& state) override {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = joysticks.find(index);
    if (it == joysticks.end()) return false;
    state = it->second.second;
    return true;
  }
};

// Never destroyed: the timer thread may still ask for the backend while the program ends.
Headless_Backend& B() {
  static Headless_Backend* backend = new Headless_Backend;
  return *backend;
}

}  // namespace

// Installs first, then empties the model and the scripted state, so a second Install starts a test
// from nothing; the log sink keeps every line under the backend's mutex.
void Install() {
  Install_Backend(&B());
  detail::Reset_All();
  B().Clear();
  Audio_Close();
  Set_Log_Sink([](const std::string& text, bool, bool) {
    std::lock_guard<std::mutex> lock(B().mutex);
    B().logs.push_back(text);
  });
}

void Advance_Time(uint64_t ms) { detail::Advance_Time_Ms(ms); }
int Sleeping_Threads() { return detail::Virtual_Sleepers(); }

bool Click(Window window, int id) { return detail::User_Click(window, id); }
bool Select(Window window, int id, int index) { return detail::User_Select(window, id, index); }
bool Activate(Window window, int id, int index) { return detail::User_Activate(window, id, index); }
bool Scroll(Window window, int id, int position) { return detail::User_Scroll(window, id, position); }
bool Scroll_Text(Window window, int id, int line) { return detail::User_Scroll_Text(window, id, line); }
bool Wheel(Window window, int id, int delta) { return detail::User_Wheel(window, id, delta); }
bool Type(Window window, int id, const std::string& text) { return detail::User_Edit(window, id, text); }
bool Press_In(Window window, int id, uint16_t vk) { return detail::User_Edit_Key(window, id, vk); }
// Only the code and the three flags are set; scan, altgr, ch and dead stay 0, and the modifiers go
// to User_Key beside the event rather than inside it.
bool Key(Window window, uint16_t vk, bool pressed, bool extended, bool repeat, bool shift, bool ctrl, bool alt) {
  Key_Event k;
  k.vk = vk;
  k.pressed = pressed;
  k.extended = extended;
  k.repeat = repeat;
  return detail::User_Key(window, k, shift, ctrl, alt);
}
// Unlike Key, the modifiers come from the event itself.
bool Key_Event_In(Window window, const Key_Event& key) {
  return detail::User_Key(window, key, key.shift, key.ctrl, key.alt);
}
bool Menu_Command(Window window, int command) { return detail::User_Menu(window, command); }
bool Toolbar_Command(Window window, int toolbar_id, int command) {
  return detail::User_Toolbar(window, toolbar_id, command);
}
bool Right_Click(Window window, int control, int x, int y) { return detail::User_Right_Click(window, control, x, y); }
bool Drop(Window window, int id, const std::vector<std::filesystem::path>& files) {
  return detail::User_Drop(window, id, files);
}
bool Close(Window window) { return detail::User_Close(window); }
bool Focus(Window window, bool in) { return detail::User_Focus(window, in); }
bool Resize(Window window, int width, int height) { return detail::User_Resize(window, width, height); }
bool Minimize(Window window, bool minimized) { return detail::User_Minimize(window, minimized); }

// Replaces any answers still queued instead of adding to them.
void Answer_Boxes(std::vector<Box_Result> answers) {
  std::lock_guard<std::mutex> lock(B().mutex);
  B().box_answers.assign(answers.begin(), answers.end());
}
// A copy, so the test can read it while the backend goes on recording.
std::vector<Box_Record> Boxes() {
  std::lock_guard<std::mutex> lock(B().mutex);
  return B().boxes;
}
void Answer_File_Dialogs(std::vector<std::optional<std::filesystem::path>> answers) {
  std::lock_guard<std::mutex> lock(B().mutex);
  B().file_answers.assign(answers.begin(), answers.end());
}
std::vector<File_Dialog_Record> File_Dialogs() {
  std::lock_guard<std::mutex> lock(B().mutex);
  return B().file_dialogs;
}
// Appends: each modal dialog run after this takes the oldest script.
void Script_Dialog(std::function<void(Window)> script) {
  std::lock_guard<std::mutex> lock(B().mutex);
  B().dialog_scripts.push_back(std::move(script));
}
std::vector<std::pair<Window, int>> Popups_Shown() {
  std::lock_guard<std::mutex> lock(B().mutex);
  return B().popups;
}

void Set_Audio_Device(bool present, uint32_t rate, uint32_t buffer_frames) {
  std::lock_guard<std::mutex> lock(B().mutex);
  B().audio_present = present;
  B().audio_rate = rate;
  B().audio_buffer = buffer_frames;
}

// Interleaved stereo, two floats per frame; the count is widened to size_t before doubling so a
// large frame count cannot overflow 32 bits.
std::vector<float> Render_Audio(uint32_t frames, uint32_t rate) {
  std::vector<float> out(static_cast<size_t>(frames) * 2);
  detail::Mix_Audio(out.data(), frames, rate);
  return out;
}

// Plugging an index already in use replaces its caps and resets its state to centred with no
// button down; the change handler is called only after the lock is released.
void Plug_Joystick(int index, const Joystick_Caps& caps) {
  {
    std::lock_guard<std::mutex> lock(B().mutex);
    B().joysticks[index] = {caps, Joystick_State{}};
  }
  detail::Joysticks_Changed();
}

void Unplug_Joystick(int index) {
  {
    std::lock_guard<std::mutex> lock(B().mutex);
    B().joysticks.erase(index);
  }
  detail::Joysticks_Changed();
}

// A state for an index with no controller is dropped, and no change is reported.
void Set_Joystick_State(int index, const Joystick_State& state) {
  std::lock_guard<std::mutex> lock(B().mutex);
  auto it = B().joysticks.find(index);
  if (it != B().joysticks.end()) it->second.second = state;
}

// A copy of every line logged since the last Install.
std::vector<std::string> Log_Lines() {
  std::lock_guard<std::mutex> lock(B().mutex);
  return B().logs;
}

}  // namespace host::headless
