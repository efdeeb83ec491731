#include "app/tools/wav_analyser.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

#include "app/base/console.h"
#include "app/base/format.h"
#include "app/base/graph_panels.h"
#include "app/config/folders.h"
#include "app/media/tape_writers.h"
#include "app/sound/sound_scopes.h"
#include "app/tape_codec/tape_tables.h"
#include "app/tape_codec/wav_decode.h"
#include "app/tools/file_editor.h"
#include "core/Core.h"
#include "host/host.h"

host::Window Tools_WAV_Dialog = 0;
uint8_t* Tools_WAV_Buffer = nullptr;
uint32_t Tools_WAV_Buffer_Size = 0;
Wav_Sound Tools_WAV_Format;
const uint8_t* Tools_WAV_Data = nullptr;
uint32_t Tools_WAV_Hex_Offset = 0;
uint16_t Tools_WAV_Period = 20;

namespace {

host::Thread g_play_thread;
host::Thread g_live_thread;
host::Thread g_fast_thread;
// Bumped whenever the samples the workers read change hands (a load, closing): a task a
// worker posted before that finds another number and does nothing.
std::atomic<uint32_t> g_generation{0};
// Bumped when playback stops: the follower's last reports would move the view back.
std::atomic<uint32_t> g_follow_generation{0};
// The progress bar counts bytes shifted right by this, so its range fits an int.
uint32_t g_progress_shift = 0;
// Stays set once a worker could not be joined: its buffers are then never released.
bool g_stuck = false;
// What the decoders read: the deck's own samples of the recording (8-bit mono 44,100 Hz),
// made by the core's conversion when the shown file is in another format (that image is
// then the core's block, g_deck_image), else the shown samples themselves.
uint8_t* g_deck_image = nullptr;
const uint8_t* g_deck_samples = nullptr;
uint32_t g_deck_count = 0;

const int32_t Edit_Text = 0x323232;
constexpr uint32_t Wav_Deck_Rate = 44100;  // the deck's samples per second
const int32_t Edit_Back = 0xC8C8C8;

bool Loaded() { return Tools_WAV_Buffer != nullptr && Tools_WAV_Data != nullptr && Tools_WAV_Format.block_align != 0; }

int Clamp_Int(uint64_t value) { return static_cast<int>(std::min<uint64_t>(value, INT_MAX)); }

// Runs the task on the UI thread later, only while the dialog and its samples are those
// of the moment of posting.
template <typename F>
void Post_Current(F task) {
  const uint32_t generation = g_generation.load();
  host::Post([generation, task] {
    if (Tools_WAV_Dialog == 0 || generation != g_generation.load()) return;
    task();
  });
}

void Report_Status(const std::string& text) {
  Post_Current([text] { Tools_WAV_Set_Status(text); });
}
void Report_Progress(uint32_t position) {
  Post_Current([position] { Tools_WAV_Progress_Set(position); });
}
void Report_Follow(uint32_t frame) {
  const uint32_t follow = g_follow_generation.load();
  Post_Current([frame, follow] {
    if (!Loaded() || follow != g_follow_generation.load()) return;
    Tools_WAV_Scroll_To(static_cast<uint32_t>(
        std::min<uint64_t>(static_cast<uint64_t>(frame) * Tools_WAV_Format.block_align, Tools_WAV_Format.data_bytes)));
  });
}

void Stop_Playback() {
  Tools_WAV_Stop_Threads();
  Audio_Stop_PCM_Voice();
}

// The deck sample at or after a frame of the shown samples, and the frame under a deck
// sample: the conversion takes, for each of its samples, the frame under it.
uint32_t Deck_Index(uint32_t frame) {
  const uint64_t rate = Tools_WAV_Format.rate;
  const uint64_t index = (uint64_t{frame} * Wav_Deck_Rate + rate - 1) / rate;
  return static_cast<uint32_t>(std::min<uint64_t>(index, g_deck_count));
}
uint32_t Frame_Of_Deck(uint32_t index) {
  const uint64_t frame = uint64_t{index} * Tools_WAV_Format.rate / Wav_Deck_Rate;
  return static_cast<uint32_t>(std::min<uint64_t>(frame, Tools_WAV_Format.frames));
}

// Byte offset of the play position.
uint32_t Play_Bytes() {
  return static_cast<uint32_t>(std::min<uint64_t>(
      static_cast<uint64_t>(WAV_Play_Position.load()) * Tools_WAV_Format.block_align, Tools_WAV_Format.data_bytes));
}

void Show_At_Play_Position() {
  Tools_WAV_Show_Hex(Play_Bytes());
  Tools_WAV_Scroll_To(Play_Bytes());
}

void Out_Of_Memory(host::Window owner) {
  Console_Print("Erreur Allocation mémoire fichier WAV...\r\n");
  App_Show_Error_Box(owner, "Erreur lors de l'allocation mémoire du fichier WAV\n.");
}

// Replaces the image by a copy of `bytes` and sets the dialog up over it. A sound the
// analyser cannot read, or memory it cannot have, leaves everything as it was.
int Take_Image(host::Window dialog, const uint8_t* bytes, uint64_t size, const std::string& path_text) {
  // What the deck takes, the analyser takes: the core's verdict first.
  TapeWavVerdict verdict;
  if (size > UINT32_MAX || !Core_Tape_WAV_Check(bytes, static_cast<uint32_t>(size), &verdict)) {
    // Said in the analyser's own status line too: the console may be closed.
    const std::string why = "Fichier WAV refusé : " + std::string(size > UINT32_MAX ? "fichier trop grand" : verdict.Reason);
    Console_Print(why + "\r\n", true, true);
    host::Control_Set_Text(dialog, WAV_Analyser_Status, why);
    return 0;
  }
  // The characteristics are the file's own, whatever the analyser works on below.
  const uint32_t file_size = static_cast<uint32_t>(size);
  const TapeWavVerdict file = verdict;
  // A recording the voice cannot play as it stands (24 bits, floats, more than two
  // channels) is shown, played and decoded as the deck's samples made from it.
  Wav_Sound sound;
  uint8_t* converted = nullptr;
  if (!Wav_Parse(bytes, static_cast<size_t>(size), sound, nullptr)) {
    uint32_t converted_size = 0;
    converted = Core_Tape_WAV_Deck_Image(bytes, static_cast<uint32_t>(size), &converted_size);
    if (converted == nullptr) {
      Out_Of_Memory(dialog);
      return 0;
    }
    bytes = converted;
    size = converted_size;
  }
  struct Release {
    uint8_t* image;
    ~Release() { Core_Tape_WAV_Free_Image(image); }
  } release{converted};
  // The workers read the old image until they are joined.
  Stop_Playback();
  if (g_stuck) {
    Console_Print("Fichier WAV non chargé : une lecture ou une analyse est encore en cours\r\n", true, true);
    return 0;
  }
  auto* copy = static_cast<uint8_t*>(Mem_Alloc(static_cast<uint32_t>(size), Tools_WAV_Category));
  if (copy == nullptr) {
    Out_Of_Memory(dialog);
    return 0;
  }
  std::memcpy(copy, bytes, static_cast<size_t>(size));
  Tools_WAV_Free_Buffer();
  Tools_WAV_Buffer = copy;
  Tools_WAV_Buffer_Size = static_cast<uint32_t>(size);
  WAV_Play_Position.store(0);
  Tools_WAV_Hex_Offset = 0;
  host::Control_Set_Text(dialog, WAV_Analyser_Path, path_text);
  return Tools_WAV_Load_File(file_size, file);
}

void Load_From_File(host::Window dialog) {
  host::File_Dialog_Spec spec;
  spec.title = "Fichier WAV";
  spec.folder = Path_Tape_Folder;
  spec.filters.push_back({"WAV", {"*.wav", "*.WAV"}});
  const auto path = host::Open_File_Dialog(App_Main_Window, spec);
  if (!path) return;
  // The largest WAV the deck takes: a larger file is refused before it is read.
  host::File_Rules rules;
  rules.largest = Core_File_Largest(File_Kind_WAV);
  const host::Whole_File read = File_Read_Said(dialog, *path, rules);
  if (File_Refusal_Reason(read.status, rules.largest).size() != 0) return;
  const std::vector<uint8_t>& bytes = read.bytes;
  if (!read.ok()) {
    // Nothing read is nothing loaded: the previous recording stays.
    Console_Print("Erreur Lecture fichier " + path->string() + "\r\n");
    return;
  }
  Take_Image(dialog, bytes.data(), bytes.size(), path->string());
}

int Save_Image(host::Window dialog) {
  host::File_Dialog_Spec spec;
  spec.title = "Sauvegarde fichier WAV";
  spec.folder = Path_Tape_Folder;
  spec.filters.push_back({"WAV", {"*.wav"}});
  spec.default_extension = "wav";
  const auto path = host::Save_File_Dialog(App_Main_Window, spec);
  if (!path || Tools_WAV_Buffer == nullptr) return 0;
  std::string error;
  if (!host::Replace_File(*path, Tools_WAV_Buffer, Tools_WAV_Buffer_Size, &error)) {
    Console_Print("Erreur d'écriture du fichier WAV...\r\n");
    App_Show_Error_Box(dialog, "Erreur d'écriture du fichier WAV : " + path->string() + "\n" + error);
    return 0;
  }
  return 1;
}

void Play(host::Window dialog) {
  if (WAV_Playing.load() != 0 || !Loaded()) return;
  // The decoders run one at a time, and a whole-file decoding in progress gives way.
  if (!Tools_WAV_Stop_Threads()) return;
  if (!Audio_PCM_Voice_Exists() &&
      Audio_Play_WAV_Buffer(Tools_WAV_Buffer, Tools_WAV_Buffer_Size, WAV_Play_Position.load()) != 1) {
    return;
  }
  Audio_Start_PCM_Voice();
  WAV_Playing.store(1);
  if (g_play_thread.Start("Thread_Lecture_Son_WAV", Thread_Lecture_Son_WAV)) {
    Console_Print("Création THREAD LECTURE SON WAV OK \r\n");
  } else {
    Console_Print("THREAD SUIVI LECTURE SON KO - Code erreur : 1 - le thread ne démarre pas\r\n");
  }
  // The decoder follows the deck's samples of the recording, at their rate.
  const uint8_t* samples = g_deck_samples;
  const uint32_t count = g_deck_count;
  const uint32_t rate = Wav_Deck_Rate;
  const uint32_t start = Deck_Index(WAV_Play_Position.load());
  const bool live = g_live_thread.Start("Thread_Analyse_Son_WAV", [=](const std::atomic<bool>& stop) {
    Thread_Analyse_Son_WAV(samples, count, rate, start, &stop);
  });
  Console_Print(live ? "Création THREAD ANALYSE SON WAV OK \r\n"
                     : "THREAD ANALYSE LECTURE SON KO - Code erreur : 1 - le thread ne démarre pas\r\n");
  (void)dialog;
}

void Analyse(host::Window dialog) {
  if (!Loaded()) return;
  // A decoding already running is stopped and waited for: the decoders fill the same tables.
  Stop_Playback();
  if (g_stuck) return;
  Show_At_Play_Position();
  const uint32_t size = g_deck_count;  // the decoding reports deck samples
  g_progress_shift = 0;
  while ((static_cast<uint64_t>(size) >> g_progress_shift) > INT_MAX) ++g_progress_shift;
  host::Control_Set_Range(dialog, WAV_Analyser_Progress, 0, Clamp_Int(size >> g_progress_shift));
  host::Control_Set_Value(dialog, WAV_Analyser_Progress, 0);
  WAV_Analysis_Abort.store(0);
  const bool started = g_fast_thread.Start("Thread_Analyse_Rapide_Son_WAV", Thread_Analyse_Rapide_Son_WAV);
  if (Console_Is_Open.load() != 0) {
    Console_Print(started ? "Création THREAD ANALYSE SON WAV OK \r\n"
                          : "THREAD ANALYSE LECTURE SON KO - Code erreur : 1 - le thread ne démarre pas\r\n");
  }
}

void Open_Editor(host::Window dialog) {
  Stop_Playback();
  if (g_stuck) return;
  Tools_File_Editor_Dialog(dialog, Tools_Editor_Source_Tape);
  // The editor released the decoded records and files: nothing to edit until the next ANALYSE.
  host::Control_Enable(dialog, WAV_Analyser_Edit, false);
}

void Period_Step(int step) {
  if (!Loaded()) return;
  const int period = std::clamp(static_cast<int>(Tools_WAV_Period) + step, 1, 65535);
  Tools_WAV_Period = static_cast<uint16_t>(period);
  Tools_WAV_Scroll_To(Tools_WAV_Hex_Offset);
}

void Seek(bool forward) {
  Stop_Playback();
  if (!Loaded()) return;
  // The idle stretches are found in the deck's samples, as the decoders see them.
  const uint32_t at = Deck_Index(WAV_Play_Position.load());
  const uint32_t index = forward ? Tools_Tape_WAV_Seek_Forward_Idle(g_deck_samples, g_deck_count, at)
                                 : Tools_Tape_WAV_Seek_Back_Idle(g_deck_samples, g_deck_count, at);
  WAV_Play_Position.store(Frame_Of_Deck(index));
  Show_At_Play_Position();
}

void Jump_To_Offset(const std::string& text) {
  if (!Loaded() || text.empty() || text.size() > 8) return;
  uint32_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return;
    value = (value << 4) | static_cast<uint32_t>(digit);
  }
  if (value >= Tools_WAV_Format.data_bytes) return;
  Tools_WAV_Show_Hex(value);
  Tools_WAV_Scroll_To(value);
}

void Close(host::Window dialog) {
  Stop_Playback();
  g_generation.fetch_add(1);
  Tools_Tape_WAV_Report = {};
  WAV_Follow_Report = nullptr;
  if (!g_stuck) {
    Tools_WAV_Free_Buffer();
    Tools_Tape_Free_Segment_Tables(TapeSegmentTable, TapeFileTable);
  }
  Tools_WAV_Data = nullptr;
  Tools_WAV_Format = Wav_Sound{};
  Video_Release_WAV_Resources();
  Tools_WAV_Dialog = 0;
  host::Dialog_End(dialog, 2);
}

}  // namespace

std::string Tools_WAV_Characteristics(uint32_t file_size, const TapeWavVerdict& file) {
  const auto n = [](uint64_t v) { return App_Format_Number_Locale(Clamp_Int(v), 10); };
  // The samples' own format (the extensible format names it apart).
  const uint16_t kind = file.Format == 0xFFFE ? file.Sub_Format : file.Format;
  const std::string format = kind == 1 ? "PCM" : kind == 3 ? "Flottant" : "";
  std::string text = "Format du fichier   : WAV ";
  text += "             Taille du fichier    : " + n(file_size) + " octets";
  text += "          Taille du données  : " + n(file.Data_Size) + " octets\r\n";
  // The second column starts where the first line's does.
  if (!format.empty()) text += "Format Audio        : " + format + std::string(17 - format.size(), ' ');
  else text += "              ";
  text += "Nombre de canaux     : " + std::to_string(file.Channels) + "\r\n";
  text += "Frq échantillonnage : " + n(file.Sample_Rate) + " Hz";
  text += "        Byte Rate            : " + n(file.Byte_Rate) + " octets / sec. \r\n";
  text += "Alignement          : " + n(file.Block_Align) + " octets / éch.";
  text += "  Bits par échantillon : " + n(file.Bits_Per_Sample);
  return text;
}

std::string Tools_WAV_Header_Status(const TapeWavVerdict& file) {
  // Fixed texts: the sizes and the file's own format are in the characteristics above.
  std::string status;
  const auto add = [&status](const char* part) { status += (status.empty() ? "" : " ; ") + std::string(part); };
  if (file.Mended != 0) {
    if (file.Data_Size_Said == 0xFFFFFFFFu || file.Data_Size_Said == 0) {
      add("fichier écrit en flux, lu jusqu'à sa fin");
    } else if (file.Data_Size_Said > file.Data_Size) {
      add("enregistrement interrompu, lu jusqu'à sa fin");
    } else {
      add("taille RIFF de l'en-tête ignorée");
    }
  }
  if (file.Converted != 0) add("converti en 8 bits, 1 canal, 44100 Hz pour le lecteur");
  return status.empty() ? status : "Fichier WAV " + status;
}

int Tools_WAV_Load_File(uint32_t file_size, const TapeWavVerdict& file) {
  const host::Window d = Tools_WAV_Dialog;
  Wav_Sound sound;
  std::string why;
  if (Tools_WAV_Buffer == nullptr || !Wav_Parse(Tools_WAV_Buffer, Tools_WAV_Buffer_Size, sound, &why)) {
    Console_Print("Fichier WAV refusé : " + why + "\r\n", true, true);
    host::Control_Set_Text(d, WAV_Analyser_Status, "Fichier WAV refusé : " + why);
    return 0;
  }
  // The decoders read the samples the deck would play: the core's conversion of them
  // when the recording is in another format or at another rate.
  TapeWavVerdict verdict;
  if (!Core_Tape_WAV_Check(Tools_WAV_Buffer, Tools_WAV_Buffer_Size, &verdict)) {
    Console_Print("Fichier WAV refusé : " + std::string(verdict.Reason) + "\r\n", true, true);
    host::Control_Set_Text(d, WAV_Analyser_Status, "Fichier WAV refusé : " + std::string(verdict.Reason));
    return 0;
  }
  uint8_t* deck_image = nullptr;
  uint32_t deck_size = 0;
  if (verdict.Converted != 0) {
    deck_image = Core_Tape_WAV_Deck_Image(Tools_WAV_Buffer, Tools_WAV_Buffer_Size, &deck_size);
    if (deck_image == nullptr) {
      Out_Of_Memory(d);
      return 0;
    }
  }
  // What the workers posted about the previous samples is out of date, and what its
  // analysis found (the records EDITER opens, the gauge) belongs to it.
  g_generation.fetch_add(1);
  Tools_Tape_Free_Segment_Tables(TapeSegmentTable, TapeFileTable);
  host::Control_Enable(d, WAV_Analyser_Edit, false);
  host::Control_Set_Value(d, WAV_Analyser_Progress, 0);
  Tools_WAV_Format = sound;
  Tools_WAV_Data = Tools_WAV_Buffer + sound.data_offset;
  Core_Tape_WAV_Free_Image(g_deck_image);
  g_deck_image = deck_image;
  if (deck_image != nullptr) {
    // The core's image has the plain 44-byte header.
    g_deck_samples = deck_image + 44;
    g_deck_count = deck_size - 44;
  } else {
    g_deck_samples = Tools_WAV_Data;
    g_deck_count = sound.data_bytes;
  }
  // What the file's header made the deck do (sizes mended, samples converted): its lines
  // on the console, their gist on the status line, which shows one short line whole.
  if (file.Line[0] != 0) Console_Print(file.Line);
  Tools_WAV_Set_Status(Tools_WAV_Header_Status(file));
  host::Control_Set_Text(d, WAV_Analyser_Info, Tools_WAV_Characteristics(file_size, file));
  Tools_WAV_Period = 20;
  Init_ressource_graphique_WAV(d, WAV_Analyser_Wave);
  host::Control_Set_Range(d, WAV_Analyser_Wave_Scroll, 0, Clamp_Int(sound.frames));
  host::Control_Set_Value(d, WAV_Analyser_Wave_Scroll, 0);
  host::Control_Enable(d, WAV_Analyser_Wave_Scroll, true);
  host::Control_Set_Range(d, WAV_Analyser_Hex_Scroll, 0, Clamp_Int(sound.data_bytes >> 4));
  host::Control_Set_Value(d, WAV_Analyser_Hex_Scroll, 0);
  host::Control_Enable(d, WAV_Analyser_Hex_Scroll, true);
  Tools_WAV_Scroll_To(Play_Bytes());
  Tools_WAV_Show_Hex(Tools_WAV_Hex_Offset);
  host::Control_Enable(d, WAV_Analyser_Offset, true);
  host::Control_Enable(d, WAV_Analyser_Analyse, true);
  return 1;
}

void Tools_WAV_Show_Hex(uint32_t offset) {
  if (!Loaded()) return;
  const uint32_t size = Tools_WAV_Format.data_bytes;
  if (offset > size) offset = size;
  std::string text;
  char row[96];
  for (uint32_t line = 0; line < Tools_WAV_Dump_Lines; ++line) {
    const uint32_t at = offset + line * 16;
    if (at >= size) break;
    App_Format_Hex_Dump_Row(Tools_WAV_Data, row, at, std::min<uint32_t>(16, size - at));
    text += row;
    text += "\r\n";
  }
  Tools_WAV_Hex_Offset = offset;
  host::Control_Set_Text(Tools_WAV_Dialog, WAV_Analyser_Hex, text);
  host::Control_Set_Value(Tools_WAV_Dialog, WAV_Analyser_Hex_Scroll, Clamp_Int(offset / 16));
}

void Tools_WAV_Scroll_To(uint32_t offset) {
  if (!Loaded()) return;
  const uint32_t frame = offset / Tools_WAV_Format.block_align;
  host::Control_Set_Value(Tools_WAV_Dialog, WAV_Analyser_Wave_Scroll, Clamp_Int(frame));
  Video_Draw_WAV_Graph(Tools_WAV_Buffer, Tools_WAV_Format, frame, Tools_WAV_Period);
}

void Tools_WAV_Set_Status(const std::string& text) { host::Control_Set_Text(Tools_WAV_Dialog, WAV_Analyser_Status, text); }

void Tools_WAV_Progress_Set(uint32_t position) {
  host::Control_Set_Value(Tools_WAV_Dialog, WAV_Analyser_Progress, Clamp_Int(position >> g_progress_shift));
}

bool Tools_WAV_Stop_Threads() {
  WAV_Playing.store(0);
  WAV_Analysis_Abort.store(1);
  g_follow_generation.fetch_add(1);
  bool ended = true;
  for (host::Thread* t : {&g_play_thread, &g_live_thread, &g_fast_thread}) {
    t->Request_Stop();
    if (!t->Join(Tools_WAV_Join_Ms)) ended = false;
  }
  if (!ended) {
    Console_Print("Un thread de l'analyseur WAV ne s'arrête pas : ses données sont conservées\r\n", true, true);
    g_stuck = true;
  }
  return ended;
}

bool Tools_WAV_Analysis_Running() { return g_fast_thread.Running(); }

void Tools_WAV_Free_Buffer() {
  Core_Tape_WAV_Free_Image(g_deck_image);
  g_deck_image = nullptr;
  g_deck_samples = nullptr;
  g_deck_count = 0;
  if (Tools_WAV_Buffer == nullptr) return;
  Mem_Free(Tools_WAV_Buffer, Tools_WAV_Category);
  Tools_WAV_Buffer_Size = 0;
  Tools_WAV_Data = nullptr;
}

void Thread_Analyse_Rapide_Son_WAV(const std::atomic<bool>& stop) {
  (void)stop;  // the decoding polls WAV_Analysis_Abort, which every stop sets
  Console_Print("Début Thread Analyse Rapide son WAV \r\n", true);
  // The dialog's samples do not change while this thread runs: they are replaced or
  // released only after it has been joined.
  const int result = Tools_Tape_Analyse_WAV(g_deck_samples, g_deck_count, &Tape_Measured_Timings, 0);
  if (result == 1) {
    Console_Print("Fin Thread Analyse Rapide son WAV - Traitement complet \r\n", true);
    const uint32_t size = g_deck_count;
    Post_Current([size] {
      Tools_WAV_Progress_Set(size);
      host::Control_Enable(Tools_WAV_Dialog, WAV_Analyser_Edit, true);
    });
  } else {
    Console_Print("Fin Thread Analyse Rapide son WAV - Interruption forcée ", true);
  }
}

void DBox_WAV_Analyser(const host::Event& e) {
  const host::Window d = e.window;
  switch (e.type) {
    case host::Event_Type::Init: {
      Tools_WAV_Dialog = d;
      Tools_WAV_Buffer = nullptr;
      Tools_WAV_Buffer_Size = 0;
      Tools_WAV_Data = nullptr;
      Tools_WAV_Format = Wav_Sound{};
      g_stuck = false;
      g_generation.fetch_add(1);
      Tools_Tape_WAV_Report.Status = Report_Status;
      Tools_Tape_WAV_Report.Progress = Report_Progress;
      WAV_Follow_Report = Report_Follow;
      const host::Font bold{"Consolas", 12, true};
      for (int id : {WAV_Analyser_Hex, WAV_Analyser_Offset}) host::Control_Set_Font(d, id, bold);
      // A pixel smaller: the characteristics' widest line (a file of 2 GB and more) then
      // shows whole on one line of the box, and its four lines fit its height.
      host::Control_Set_Font(d, WAV_Analyser_Info, {"Consolas", 11, true});
      for (int id : {WAV_Analyser_Hex, WAV_Analyser_Info, WAV_Analyser_Path, WAV_Analyser_Status, WAV_Analyser_Offset}) {
        host::Control_Set_Colors(d, id, Edit_Text, Edit_Back);
      }
      host::Control_Set_Max_Length(d, WAV_Analyser_Offset, 8);
      for (int id : {WAV_Analyser_Wave_Scroll, WAV_Analyser_Hex_Scroll, WAV_Analyser_Offset, WAV_Analyser_Analyse,
                     WAV_Analyser_Edit, WAV_Analyser_Save}) {
        host::Control_Enable(d, id, false);
      }
      Init_ressource_graphique_WAV(d, WAV_Analyser_Wave);
      break;
    }
    case host::Event_Type::Changed:
      if (!Loaded()) break;
      if (e.control == WAV_Analyser_Wave_Scroll) {
        // Moving the play position ends a playback under way.
        if (WAV_Playing.load() != 0) Stop_Playback();
        WAV_Play_Position.store(static_cast<uint32_t>(std::clamp(e.value, 0, Clamp_Int(Tools_WAV_Format.frames))));
        Show_At_Play_Position();
      } else if (e.control == WAV_Analyser_Hex_Scroll) {
        const uint32_t offset = static_cast<uint32_t>(std::max(e.value, 0)) * 16;
        Tools_WAV_Show_Hex(offset);
        Tools_WAV_Scroll_To(Tools_WAV_Hex_Offset);
      }
      break;
    case host::Event_Type::Commit:
      if (e.control == WAV_Analyser_Offset && e.value == host::Vk_Return) Jump_To_Offset(e.text);
      break;
    case host::Event_Type::Command:
      switch (e.control) {
        case WAV_Analyser_Load: Load_From_File(d); break;
        case WAV_Analyser_Play: Play(d); break;
        case WAV_Analyser_Stop:
          Stop_Playback();
          Show_At_Play_Position();
          break;
        case WAV_Analyser_Rewind: Seek(false); break;
        case WAV_Analyser_Forward: Seek(true); break;
        case WAV_Analyser_Period_Up: Period_Step(1); break;
        case WAV_Analyser_Period_Down: Period_Step(-1); break;
        case WAV_Analyser_Analyse: Analyse(d); break;
        case WAV_Analyser_Edit: Open_Editor(d); break;
        case WAV_Analyser_Save: Save_Image(d); break;
        case 1:
        case 2: Close(d); break;
        default: break;
      }
      break;
    case host::Event_Type::Close: Close(d); break;
    default: break;
  }
}

int Tools_WAV_Analyser_Dialog(host::Window owner, const uint8_t* cdt_image, uint32_t cdt_image_size) {
  const auto layout = host::Load_Dialog(WAV_Analyser_Dialog_Id);
  if (!layout) return -1;
  WAV_Play_Position.store(0);
  Tools_WAV_Hex_Offset = 0;
  host::Handler handler = DBox_WAV_Analyser;
  if (cdt_image != nullptr) {
    handler = [cdt_image, cdt_image_size](const host::Event& e) {
      DBox_WAV_Analyser(e);
      if (e.type != host::Event_Type::Init) return;
      if (Take_Image(e.window, cdt_image, cdt_image_size, Tools_WAV_Memory_Text) == 1) {
        host::Control_Enable(e.window, WAV_Analyser_Save, true);
      }
    };
  }
  const int result = host::Dialog_Run(host::Spec_Of(*layout), handler, owner);
  // However the dialog ended (a script may end it without a close), nothing outlives it.
  if (Tools_WAV_Dialog != 0) {
    Stop_Playback();
    g_generation.fetch_add(1);
    Tools_Tape_WAV_Report = {};
    WAV_Follow_Report = nullptr;
    if (!g_stuck) Tools_WAV_Free_Buffer();
    Tools_WAV_Data = nullptr;
    Video_Release_WAV_Resources();
    Tools_WAV_Dialog = 0;
  }
  return result;
}
