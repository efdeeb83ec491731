/*
 * A bench for the emulated PSG. The user edits its fourteen registers as hex fields, or through
 * per-voice decimal fields, check boxes, trackbars and envelope-shape buttons. Each edit is
 * written into the core and the register view is read back. In this file every core PSG call is
 * made holding PSG_Bench_Lock, because PLAY starts a clock thread and a voice-display thread that
 * run alongside the UI. Debug_PSG_Stop joins both threads, deletes the status timer and releases
 * the audio engine. Closing also frees the drawing resources and restores the sound output saved
 * when the bench opened.
 */
#include "app/debug/psg_bench.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "app/base/console.h"
#include "app/base/format.h"
#include "app/base/graph_panels.h"
#include "app/config/settings.h"
#include "app/sound/psg_clock.h"
#include "app/sound/psg_display.h"
#include "app/sound/sound_out.h"
#include "app/sound/sound_scopes.h"
#include "core/Core.h"
#include "host/host.h"

// Hex field ids, with the array index as the register number 0 to 13.
const int PSG_Register_Fields[14] = {1080, 1082, 1100, 1101, 1103, 1104, 1105,
                                     1106, 1109, 1110, 1111, 1112, 1113, 1114};

namespace {

// A voice's controls, A to C.
struct Voice_Controls {
  int tone_check, period, period_bar, noise_check, fixed, level, level_bar;
};
// Indexed by voice v. Its period lives in registers 2v and 2v+1, its level in 8+v, and its tone
// and noise enables in bits v and 3+v of register 7.
constexpr Voice_Controls Voices[3] = {
    {PSG_Tone_Check_A, PSG_Period_A, PSG_Period_Bar_A, PSG_Noise_Check_A, PSG_Fixed_A, PSG_Level_A, PSG_Level_Bar_A},
    {PSG_Tone_Check_B, PSG_Period_B, PSG_Period_Bar_B, PSG_Noise_Check_B, PSG_Fixed_B, PSG_Level_B, PSG_Level_Bar_B},
    {PSG_Tone_Check_C, PSG_Period_C, PSG_Period_Bar_C, PSG_Noise_Check_C, PSG_Fixed_C, PSG_Level_C, PSG_Level_Bar_C},
};
// The panels the per-voice drawings go into.
constexpr int Voice_Panels[3] = {PSG_Voice_Panel_A, PSG_Voice_Panel_B, PSG_Voice_Panel_C};

// The shape buttons and the value each writes into register 13.
struct Shape_Button {
  int id;
  uint8_t shape;
};
// Each value is written into register 13 as it stands.
constexpr Shape_Button Shape_Buttons[10] = {{1115, 1}, {1118, 4}, {1119, 8}, {1120, 9}, {1121, 10},
                                            {1122, 11}, {1123, 12}, {1124, 13}, {1125, 14}, {1126, 15}};

constexpr int32_t Field_Text_Rgb = 0x323232, Field_Back_Rgb = 0xC8C8C8, Status_Text_Rgb = 0x329632;

struct Dialog_State {
  // 0 while no bench is open; Debug_PSG_Set_Status and DBox_Emulation_PSG test this.
  std::atomic<host::Window> dialog{0};
  host::Window owner = 0;
  // The last field with a rule that was typed into, 0 for none; a click applies it first.
  int current_field = 0;
  // Setting_Sound_Output at opening, put back on close if it changed.
  uint8_t saved_sound_output = 1;
  std::unique_ptr<host::Thread> clock, display;
  // 0 when there is no timer; Debug_PSG_Stop exchanges it to 0 so the timer is deleted once.
  std::atomic<host::Timer> timer{0};
  // The timer's last reading of the counters and the clock.
  uint64_t last_microseconds = 0, last_steps = 0;
  int64_t last_ns = 0;
};
Dialog_State g;

// Read and Write each take the lock for one core call only.
uint8_t Read(uint8_t reg) {
  std::lock_guard<std::mutex> lock(PSG_Bench_Lock);
  return Core_PSG_Read_Register(reg);
}

void Write(uint8_t reg, uint8_t value) {
  std::lock_guard<std::mutex> lock(PSG_Bench_Lock);
  Core_PSG_Write_Register(reg, value);
}

// Two upper-case hex digits of the low byte; for example 0x3C gives "3C", and 300 (0x12C) gives
// "2C".
std::string Hex2(unsigned value) {
  const char digits[] = "0123456789ABCDEF";
  return {digits[(value >> 4) & 15], digits[value & 15]};
}

host::Window Dialog() { return g.dialog.load(); }
void Set(int id, const std::string& text) { host::Control_Set_Text(Dialog(), id, text); }
bool Checked(int id) { return host::Control_Value(Dialog(), id) != 0; }

void Show_Register(uint8_t reg) { Set(PSG_Register_Fields[reg], Hex2(Read(reg))); }

// The low four bits of register 13 index the shape table.
void Redraw_Envelope() { Video_Draw_PSG_Envelope(PSG_Envelope_Shape_Table[Read(13) & 15]); }

// Every core read happens in one hold of the lock, so the view is one consistent snapshot, and the
// controls are updated after it is released. The trackbars are not moved here.
void Debug_PSG_Show_Registers() {
  uint8_t r[14];
  uint16_t period[3];
  uint8_t level[3];
  bool fixed[3];
  uint32_t envelope;
  {
    std::lock_guard<std::mutex> lock(PSG_Bench_Lock);
    for (uint8_t i = 0; i < 14; ++i) r[i] = Core_PSG_Read_Register(i);
    for (uint16_t v = 0; v < 3; ++v) {
      period[v] = Core_PSG_Read_Voice_Period(v);
      level[v] = Core_PSG_Read_Voice_Volume(v);
      fixed[v] = Core_PSG_Volume_Voice_blocked(v);
    }
    envelope = Core_PSG_Read_Enveloppe_Period();
  }
  for (int i = 0; i < 14; ++i) Set(PSG_Register_Fields[i], Hex2(r[i]));
  for (int v = 0; v < 3; ++v) {
    const Voice_Controls& c = Voices[v];
    Set(c.period, std::to_string(period[v]));
    Set(c.level, std::to_string(level[v]));
    // A set mixer bit turns the source off, so the box is checked when the bit is clear. For
    // example, r7 = 0x38 shows every tone on and every noise off.
    host::Control_Set_Value(Dialog(), c.tone_check, (r[7] >> v) & 1 ? 0 : 1);
    host::Control_Set_Value(Dialog(), c.noise_check, (r[7] >> (3 + v)) & 1 ? 0 : 1);
    host::Control_Set_Value(Dialog(), c.fixed, fixed[v] ? 1 : 0);
  }
  Set(PSG_Noise_Period, std::to_string(r[6]));
  Set(PSG_Envelope_Period, std::to_string(envelope));
}

// ---- Fields ---------------------------------------------------------------------------

struct Field_Rule {
  int id;
  int base;
  uint32_t maximum;
};
// Base and upper bound per field. The decimal fields come first. The hex fields are keyed by the
// ids in PSG_Register_Fields, with the bound that register's width allows.
constexpr Field_Rule Field_Rules[] = {
    {PSG_Period_A, 10, 4095}, {PSG_Period_B, 10, 4095}, {PSG_Period_C, 10, 4095},
    {PSG_Level_A, 10, 15},    {PSG_Level_B, 10, 15},    {PSG_Level_C, 10, 15},
    {PSG_Noise_Period, 10, 31}, {PSG_Envelope_Period, 10, 65535},
    {1080, 16, 255}, {1082, 16, 15}, {1100, 16, 255}, {1101, 16, 15}, {1103, 16, 255}, {1104, 16, 15},
    {1105, 16, 31},  {1106, 16, 255}, {1109, 16, 31}, {1110, 16, 31}, {1111, 16, 31},
    {1112, 16, 255}, {1113, 16, 255}, {1114, 16, 15},
};

// nullptr for any id that is not a field, including 0, so Debug_PSG_Apply_Register ignores such
// ids.
const Field_Rule* Rule_Of(int id) {
  for (const Field_Rule& r : Field_Rules) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

// -1 for the decimal fields.
int Register_Of_Field(int id) {
  for (int i = 0; i < 14; ++i) {
    if (PSG_Register_Fields[i] == id) return i;
  }
  return -1;
}

// The leading digits of the base in the first five characters; none give 0.
uint32_t Parse(const std::string& text, int base) {
  uint32_t value = 0;
  // For example, "1Fz" in base 16 gives 31, and "1234567" in base 10 reads only "12345". Five hex
  // digits cannot overflow 32 bits.
  for (size_t i = 0; i < text.size() && i < 5; ++i) {
    const char ch = text[i];
    int digit;
    if (ch >= '0' && ch <= '9') {
      digit = ch - '0';
    } else if (base == 16 && ch >= 'a' && ch <= 'f') {
      digit = ch - 'a' + 10;
    } else if (base == 16 && ch >= 'A' && ch <= 'F') {
      digit = ch - 'A' + 10;
    } else {
      break;
    }
    if (digit >= base) break;
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
  }
  return value;
}

void Set_Bar(int bar, int value) { host::Control_Set_Value(Dialog(), bar, value); }

void Debug_PSG_Apply_Register(int id) {
  const Field_Rule* rule = Rule_Of(id);
  if (rule == nullptr || Dialog() == 0) return;
  const std::string text = host::Control_Text(Dialog(), id);
  if (text.empty()) return;
  uint32_t value = Parse(text, rule->base);
  // A hex field first shows the clamped value in decimal; the refresh at the end rewrites it in
  // hex.
  if (value > rule->maximum) {
    value = rule->maximum;
    Set(id, std::to_string(value));
  }
  // For example, a period of 1000 (0x3E8) gives low 0xE8 and high 3.
  const auto low = static_cast<uint8_t>(value & 0xFF), high = static_cast<uint8_t>(value >> 8);
  bool envelope_changed = false;
  int bar = 0, bar_value = 0;
  for (int v = 0; v < 3; ++v) {
    if (id == Voices[v].period) {
      Write(static_cast<uint8_t>(2 * v), low);
      Write(static_cast<uint8_t>(2 * v + 1), high);
      bar = Voices[v].period_bar;
      bar_value = static_cast<int>(value);
    } else if (id == Voices[v].level) {
      // The level is at most 15, so bit 4 of the register ends up clear.
      Write(static_cast<uint8_t>(8 + v), low);
      bar = Voices[v].level_bar;
      bar_value = static_cast<int>(value);
    }
  }
  if (id == PSG_Noise_Period) {
    Write(6, low);
    bar = PSG_Noise_Bar;
    bar_value = static_cast<int>(value);
  } else if (id == PSG_Envelope_Period) {
    Write(11, low);
    Write(12, high);
    bar = PSG_Envelope_Bar;
    bar_value = static_cast<int>(value);
    envelope_changed = true;
  }
  const int reg = Register_Of_Field(id);
  if (reg >= 0) {
    Write(static_cast<uint8_t>(reg), low);
    // A period register holds only one byte, so the bar takes the whole period read back from the
    // core.
    if (reg <= 5) {
      const int v = reg / 2;
      std::lock_guard<std::mutex> lock(PSG_Bench_Lock);
      bar = Voices[v].period_bar;
      bar_value = Core_PSG_Read_Voice_Period(static_cast<uint16_t>(v));
    } else if (reg == 6) {
      bar = PSG_Noise_Bar;
      bar_value = static_cast<int>(value);
    } else if (reg >= 8 && reg <= 10) {
      bar = Voices[reg - 8].level_bar;
      bar_value = static_cast<int>(value & 15);
    } else if (reg == 11 || reg == 12) {
      std::lock_guard<std::mutex> lock(PSG_Bench_Lock);
      bar = PSG_Envelope_Bar;
      // Registers 11 and 12 likewise move the bar to the combined envelope period.
      bar_value = static_cast<int>(Core_PSG_Read_Enveloppe_Period());
    } else if (reg == 13) {
      envelope_changed = true;
    }
  }
  // The bar is set after the refresh, since the refresh leaves the bars alone. bar 0 means the
  // field has no bar, as for registers 7 and 13.
  Debug_PSG_Show_Registers();
  if (bar != 0) Set_Bar(bar, bar_value);
  if (envelope_changed) Redraw_Envelope();
}

// ---- Controls ---------------------------------------------------------------------------

void Trackbar_Moved(int id, int p) {
  for (int v = 0; v < 3; ++v) {
    const Voice_Controls& c = Voices[v];
    if (id == c.period_bar) {
      Write(static_cast<uint8_t>(2 * v), static_cast<uint8_t>(p & 0xFF));
      Write(static_cast<uint8_t>(2 * v + 1), static_cast<uint8_t>(p >> 8));
      Set(c.period, std::to_string(p));
      Show_Register(static_cast<uint8_t>(2 * v));
      Show_Register(static_cast<uint8_t>(2 * v + 1));
      return;
    }
    if (id == c.level_bar) {
      // Without "Fixe" the voice takes its level from the envelope.
      Write(static_cast<uint8_t>(8 + v), static_cast<uint8_t>(p | (Checked(c.fixed) ? 0 : 0x10)));
      Set(c.level, std::to_string(p));
      Show_Register(static_cast<uint8_t>(8 + v));
      return;
    }
  }
  if (id == PSG_Noise_Bar) {
    Write(6, static_cast<uint8_t>(p));
    Set(PSG_Noise_Period, std::to_string(p));
    Show_Register(6);
  } else if (id == PSG_Envelope_Bar) {
    // The envelope bar spans 0 to 65535, so both bytes are written.
    Write(11, static_cast<uint8_t>(p & 0xFF));
    Write(12, static_cast<uint8_t>(p >> 8));
    Set(PSG_Envelope_Period, std::to_string(p));
    Show_Register(11);
    Show_Register(12);
    Redraw_Envelope();
  }
}

// `on` clears the bit, since a clear bit enables that source.
void Mixer_Bit(int bit, bool on) {
  uint8_t r7 = Read(7);
  r7 = on ? static_cast<uint8_t>(r7 & ~(1u << bit)) : static_cast<uint8_t>(r7 | (1u << bit));
  Write(7, r7);
  Show_Register(7);
}

// Sets the setting and the display thread's copy, then re-routes the audio under the lock.
void Route_Sound_Output(uint8_t output) {
  Setting_Sound_Output = output;
  PSG_Display_Sound_Output.store(output);
  std::lock_guard<std::mutex> lock(PSG_Bench_Lock);
  Audio_Set_Stereo_Routing();
}

// Reports the counters' growth since the last tick over the real time elapsed. For example, 750000
// microseconds counted in 750 ms shows 1.0000.
void Timer_PSG_Callback() {
  const int64_t now = host::Now_Ns();
  const uint64_t us = PSG_Clock_Microseconds.load(), steps = PSG_Clock_Steps.load();
  Debug_PSG_Set_Status(Debug_PSG_Rate_Text(us - g.last_microseconds, steps - g.last_steps, now - g.last_ns));
  g.last_microseconds = us;
  g.last_steps = steps;
  g.last_ns = now;
}

// Leads each console line the bench prints.
const std::string Prefix = ">> DBox_Emulation_PSG >> ";

void Play() {
  // A second PLAY while running does nothing, and audio init must report 1 before anything starts.
  if (PSG_Dialog_Running.load() != 0) return;
  if (Initialisation_Ressource_Audio(g.owner) != 1) return;
  // Set before either thread starts; Debug_PSG_Stop acts only while this is 1, so it can still
  // undo a start that failed halfway.
  PSG_Dialog_Running.store(1);
  g.clock = std::make_unique<host::Thread>();
  // The clock counts from PLAY, not from whenever its thread gets going.
  const int64_t origin = host::Now_Ns();
  PSG_Clock_Microseconds.store(0);
  PSG_Clock_Steps.store(0);
  if (!g.clock->Start("Thread_Emulation_PSG_CLOCK",
                      [origin](const std::atomic<bool>& stop) { Thread_Emulation_PSG_CLOCK(stop, origin); })) {
    Console_Print(Prefix + "Création Thread_Emulation_PSG_CLOCK - KO \r\n", true, true);
    App_Show_Error_Box(g.owner, "Echec création Thread_Emulation_PSG_CLOCK \r\n");
    return;
  }
  Console_Print(Prefix + "Création Thread_Emulation_PSG_CLOCK - OK \r\n");
  // Counted from zero before the thread exists, so no one reads a count left by the last play.
  PSG_Display_Passes.store(0);
  g.display = std::make_unique<host::Thread>();
  if (!g.display->Start("Thread_Affichage_Voies_PSG", Thread_Affichage_Voies_PSG)) {
    Console_Print(Prefix + "Création Thread_Affichage_Voies_PSG - KO \r\n", true, true);
    App_Show_Error_Box(g.owner, "Echec création Thread_Affichage_Voies_PSG \r\n");
    return;
  }
  Console_Print(Prefix + "Création Thread_Affichage_Voies_PSG - OK \r\n");
  // The first tick measures from here, against counters that started at zero.
  g.last_microseconds = g.last_steps = 0;
  g.last_ns = host::Now_Ns();
  const host::Timer timer = host::Timer_Create(750, 750, Timer_PSG_Callback);
  g.timer.store(timer);
  // A timer that cannot be made is only logged, and Debug_PSG_Timer_Active then reports false.
  if (timer != 0) {
    Console_Print(Prefix + "Activation TIMER PSG Ok \r\n");
  } else {
    Console_Print(Prefix + "Activation Timer PSG KO - Code erreur : 0 - Création du minuteur refusée\r\n", true, true);
  }
}

void Prepare(host::Window dialog) {
  g.dialog.store(dialog);
  g.current_field = 0;
  g.saved_sound_output = Setting_Sound_Output;
  const host::Font bold{"Consolas", 13, true};
  for (const Field_Rule& r : Field_Rules) {
    host::Control_Set_Font(dialog, r.id, bold);
    host::Control_Set_Colors(dialog, r.id, Field_Text_Rgb, Field_Back_Rgb);
    const bool tone = r.id == PSG_Period_A || r.id == PSG_Period_B || r.id == PSG_Period_C;
    // 4 characters for tone periods (up to 4095), 5 for the envelope period (65535) and 2 for the
    // rest: hex bytes, levels to 15 and noise to 31.
    host::Control_Set_Max_Length(dialog, r.id, tone ? 4 : r.id == PSG_Envelope_Period ? 5 : 2);
  }
  host::Control_Set_Font(dialog, PSG_Status, bold);
  host::Control_Set_Colors(dialog, PSG_Status, Status_Text_Rgb, -1);
  for (const Voice_Controls& c : Voices) {
    host::Control_Set_Range(dialog, c.period_bar, 0, 4095);
    host::Control_Set_Range(dialog, c.level_bar, 0, 15);
  }
  host::Control_Set_Range(dialog, PSG_Noise_Bar, 0, 31);
  host::Control_Set_Range(dialog, PSG_Envelope_Bar, 0, 65535);
  // Stereo for 1 alone, as the PSG has it.
  host::Control_Set_Value(dialog, PSG_Stereo, Setting_Sound_Output == 1 ? 1 : 0);
  host::Control_Set_Value(dialog, PSG_Mono, Setting_Sound_Output == 1 ? 0 : 1);
  PSG_Display_Sound_Output.store(Setting_Sound_Output);
  {
    std::lock_guard<std::mutex> lock(PSG_Bench_Lock);
    // Done before the first register read, so the view shows the state this leaves.
    Core_PSG_Initialize(1);
  }
  Debug_PSG_Show_Registers();
  Debug_PSG_Set_Status("PSG INACTIF");
  // Set up before Redraw_Envelope, which draws into the envelope panel.
  for (int v = 0; v < 3; ++v) Init_ressource_graphique_PSG(v, dialog, Voice_Panels[v]);
  Init_ressource_graphique_PSG_ENV(dialog, PSG_Envelope_Panel);
  Redraw_Envelope();
}

void Close_Dialog(host::Window dialog) {
  // Stopping first joins the display thread, so it is no longer drawing when the resources go.
  Debug_PSG_Stop();
  Console_Print(Prefix + "Fermeture Thread_Affichage_Voies_PSG \r\n");
  Video_Release_PSG_Resources();
  if (Setting_Sound_Output != g.saved_sound_output) Route_Sound_Output(g.saved_sound_output);
  // Marks the cleanup as done, so DBox_Emulation_PSG does not repeat it.
  g.dialog.store(0);
  host::Dialog_End(dialog, 2);
}

// `value`: the state a check or radio button took with the click.
void Command(int id, int value) {
  const bool checked = value != 0;
  const host::Kind kind = host::Control_Kind(Dialog(), id);
  // The field applied before may have refreshed the box from the registers.
  if (kind == host::Kind::Check || kind == host::Kind::Radio) host::Control_Set_Value(Dialog(), id, value);
  for (int v = 0; v < 3; ++v) {
    const Voice_Controls& c = Voices[v];
    // Each match returns, so one click takes exactly one action.
    if (id == c.tone_check) return Mixer_Bit(v, checked);
    if (id == c.noise_check) return Mixer_Bit(3 + v, checked);
    if (id == c.fixed) {
      uint8_t level = Read(static_cast<uint8_t>(8 + v));
      // Fixed clears bit 4, which makes the voice use its own level rather than the envelope.
      level = checked ? static_cast<uint8_t>(level & ~0x10u) : static_cast<uint8_t>(level | 0x10u);
      Write(static_cast<uint8_t>(8 + v), level);
      Show_Register(static_cast<uint8_t>(8 + v));
      return;
    }
  }
  for (const Shape_Button& b : Shape_Buttons) {
    if (id == b.id) {
      Write(13, b.shape);
      Debug_PSG_Show_Registers();
      Redraw_Envelope();
      return;
    }
  }
  switch (id) {
    case PSG_Mono:
    case PSG_Stereo:
      // The radio that was unchecked is ignored. The pair is kept exclusive here, and Mono routes
      // 0 and Stereo routes 1.
      if (!checked) return;
      host::Control_Set_Value(Dialog(), id == PSG_Mono ? PSG_Stereo : PSG_Mono, 0);
      Route_Sound_Output(id == PSG_Mono ? 0 : 1);
      return;
    case PSG_Play: Play(); return;
    case PSG_Stop: Debug_PSG_Stop(); return;
    default: return;
  }
}

void Handle(const host::Event& e) {
  if (e.type == host::Event_Type::Init) {
    // Runs before g.dialog is set, so the window check below cannot apply yet.
    Prepare(e.window);
    return;
  }
  // Events for any other window, or any event after close has zeroed g.dialog, are dropped.
  if (e.window != Dialog()) return;
  switch (e.type) {
    case host::Event_Type::Text_Changed:
      if (Rule_Of(e.control) != nullptr) g.current_field = e.control;
      break;
    case host::Event_Type::Commit:
      Debug_PSG_Apply_Register(e.control);
      break;
    case host::Event_Type::Changed:
      Trackbar_Moved(e.control, e.value);
      break;
    case host::Event_Type::Command:
      // A click anywhere first applies the field being typed into.
      Debug_PSG_Apply_Register(g.current_field);
      // Control 2 closes the bench in the same way as Close.
      if (e.control == 2) {
        Close_Dialog(e.window);
      } else {
        Command(e.control, e.value);
      }
      break;
    case host::Event_Type::Close:
      Close_Dialog(e.window);
      break;
    default:
      break;
  }
}

}  // namespace

void Debug_PSG_Set_Status(const std::string& text) {
  const host::Window dialog = Dialog();
  // Does nothing once the bench is closed, so a late timer tick writes nowhere.
  if (dialog != 0) host::Control_Set_Text(dialog, PSG_Status, text);
}

std::string Debug_PSG_Rate_Text(uint64_t microseconds, uint64_t steps, int64_t elapsed_ns) {
  // An elapsed time of zero or less counts as 1 µs to avoid dividing by zero. For example, 1500000
  // steps in 750000 µs shows 2.0000.
  const double us = elapsed_ns > 0 ? static_cast<double>(elapsed_ns) / 1000.0 : 1.0;
  return "PSG ACTIF => Fréquence Entrée : " + App_Format_Float(static_cast<double>(microseconds) / us, 4) +
         " Mhz - Fréquence Interne : " + App_Format_Float(static_cast<double>(steps) / us, 4) + " Mhz";
}

bool Debug_PSG_Timer_Active() { return g.timer.load() != 0; }

void Debug_PSG_Stop() {
  // Only acts while running, so a repeated Stop is harmless.
  if (PSG_Dialog_Running.load() != 1) return;
  PSG_Dialog_Running.store(0);
  // The wait is bounded, and the pointer is reset whether or not the join returned in time.
  if (g.clock) g.clock->Join(2000);
  g.clock.reset();
  Console_Print(Prefix + "Fermeture Thread_Emulation_PSG_CLOCK OK \r\n");
  // The display thread too: a PLAY right after must not find the old one still drawing.
  if (g.display) g.display->Join(2000);
  g.display.reset();
  if (const host::Timer timer = g.timer.exchange(0); timer != 0) {
    host::Timer_Delete(timer);
    Debug_PSG_Set_Status("PSG INACTIF");
    Console_Print("Arrêt TIMER PSG Ok\r\n");
  }
  Audio_Release_PSG_Engine();
}

int DBox_Emulation_PSG(host::Window owner) {
  const auto layout = host::Load_Dialog(PSG_Dialog_Id);
  if (!layout) return -1;
  // Kept for Play's audio initialisation and its error boxes.
  g.owner = owner;
  const int result = host::Dialog_Run(host::Spec_Of(*layout), Handle, owner);
  // Ended by other means than its buttons: nothing keeps running.
  if (g.dialog.load() != 0) {
    Debug_PSG_Stop();
    Video_Release_PSG_Resources();
    if (Setting_Sound_Output != g.saved_sound_output) Route_Sound_Output(g.saved_sound_output);
    g.dialog.store(0);
  }
  return result;
}
