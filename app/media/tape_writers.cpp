#include "app/media/tape_writers.h"

#include <cstring>
#include <memory>
#include <vector>

#include "app/base/alloc.h"
#include "app/base/console.h"
#include "app/base/format.h"
#include "app/config/config.h"
#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/machine/emu_run.h"
#include "app/machine/window_events.h"
#include "app/media/disk_save.h"
#include "app/media/disk_writer.h"
#include "app/media/media.h"
#include "app/media/sniff.h"
#include "app/sound/wav_voice.h"
#include "app/tape_codec/cdt_parse.h"
#include "app/tape_codec/wav_decode.h"
#include "core/Core.h"
#include "host/files.h"
#include "host/host.h"
#include "host/ui.h"

TurboBlockTimings Tape_Measured_Timings{};

namespace {

constexpr uint32_t Wav_Header_Bytes = 44;
const std::string Dashes = "-------------------------------\r\n";

bool Console_On() { return Console_Is_Open.load(std::memory_order_relaxed) == 1; }

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void Write_Wav_Header(uint8_t* out, uint32_t samples) {
  std::memcpy(out, "RIFF", 4);
  Put32(out + 4, samples + 36);
  std::memcpy(out + 8, "WAVEfmt ", 8);
  Put32(out + 16, 16);
  App_Put_U16_LE(out + 20, 1);
  App_Put_U16_LE(out + 22, 1);
  Put32(out + 24, Tools_Tape_Sample_Rate);
  Put32(out + 28, Tools_Tape_Sample_Rate);
  App_Put_U16_LE(out + 32, 1);
  App_Put_U16_LE(out + 34, 8);
  std::memcpy(out + 36, "data", 4);
  Put32(out + 40, samples);
}

// 0-based offset of `pattern` within the first 80 bytes, or -1.
long Find_Signature(const uint8_t* bytes, uint32_t size, const char* pattern) {
  const size_t at = App_Find_Bytes(bytes, size, 0, 80, reinterpret_cast<const uint8_t*>(pattern), std::strlen(pattern));
  return at == 0 ? -1 : static_cast<long>(at - 1);
}

std::string Upper_Extension(const std::string& path) {
  const std::string name = host::File_Name_Of(path);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return ext;
}

// The records a recording-to-CDT image holds, in order: each good header record and
// the record after it.
std::vector<uint32_t> Records_To_Write(const Tape_Segment_Table& segments) {
  std::vector<uint32_t> chosen;
  const uint32_t count = segments.Count();
  uint32_t r = 0;
  while (r < count) {
    TapeHeader header;
    if (Tools_Tape_Decode_Header(segments.Records[r].Data, segments.Records[r].Size, &header, 0) != 1) {
      ++r;
      continue;
    }
    chosen.push_back(r);
    if (r + 1 < count) chosen.push_back(r + 1);
    r += 2;
  }
  return chosen;
}

}  // namespace

uint8_t* File_Convert_CDT_To_WAV(const uint8_t* bytes, uint32_t length, uint16_t mode, uint32_t* image_size) {
  *image_size = 0;
  CdtVersionInfo version;
  if (bytes == nullptr || File_Sniff_CDT(bytes, length, &version) != 1) return nullptr;
  // The block stream follows the 10-byte header wherever the signature stands.
  const uint64_t stream_start = static_cast<uint64_t>(Find_Signature(bytes, length, "ZXTape!")) + 10;
  if (stream_start > length) return nullptr;
  const uint8_t* stream = bytes + stream_start;
  const uint32_t stream_length = length - static_cast<uint32_t>(stream_start);

  // The conversion locates the blocks in a table of its own: the tools' table stays as
  // its owner left it.
  auto blocks = std::make_unique<Cdt_Block_Table>();
  uint16_t count = 0;
  if (Tools_Tape_Parse_CDT(stream, stream_length, Cdt_Parse_Locate, &count, *blocks) != 1) return nullptr;
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    total += Tools_Tape_CDT_Block_WAV_Length(stream + blocks->Offsets[i], blocks->Lengths[i], Tools_Tape_Sample_Rate,
                                             Tools_Tape_CDT_Clock);
    if (total > File_Convert_Max_Samples) {
      Console_Print(">> Conversion CDT => WAV refusée : cassette trop longue (bloc n° " + std::to_string(i + 1) + ")\r\n",
                    true, true);
      return nullptr;
    }
  }
  const uint32_t bytes_needed = static_cast<uint32_t>(Wav_Header_Bytes + total);
  const MemCategory category = mode == 1 ? 6 : 0;
  uint8_t* image = static_cast<uint8_t*>(Mem_Alloc(bytes_needed, category));
  if (image == nullptr) return nullptr;
  if (Console_On()) {
    Console_Print(Dashes + " Allocation mémoire pour enregistrement WAV : " + std::to_string(bytes_needed) +
                  " octets \r\n" + Dashes);
  }
  Write_Wav_Header(image, static_cast<uint32_t>(total));
  uint64_t index = 0;
  uint32_t level = 0;
  for (uint32_t i = 0; i < count; ++i) {
    Tools_Tape_CDT_Block_To_WAV(stream + blocks->Offsets[i], blocks->Lengths[i], &index, image + Wav_Header_Bytes,
                                &level, Tools_Tape_Sample_Rate, Tools_Tape_CDT_Clock);
  }
  if (Console_On()) {
    Console_Print(Dashes + " Ecriture de enregistrement WAV : " + std::to_string(index + Wav_Header_Bytes) +
                  " octets \r\n" + Dashes);
  }
  *image_size = bytes_needed;
  return image;
}

int File_Convert_Recording_To_CDT(const TurboBlockTimings& timings, const Tape_Segment_Table& segments) {
  File_Free_Recording_Buffers();
  TurboBlockTimings t = timings;
  t.Pause_Ms = 3000;
  // Decoded records hold whole bytes only: every bit of their last byte is sent.
  t.Used_Bits = 8;
  const std::vector<uint32_t> chosen = Records_To_Write(segments);
  uint64_t size = 13;
  for (uint32_t r : chosen) size += 19 + static_cast<uint64_t>(segments.Records[r].Size);
  if (size > UINT32_MAX) return 0;
  void* block = Mem_Alloc(static_cast<uint32_t>(size), 5);
  if (block == nullptr) return 0;
  Tape_CDT_Save_Buffer = static_cast<uint8_t*>(block);
  Tape_CDT_Save_Size = static_cast<uint32_t>(size);
  if (Console_On()) {
    Console_Print(Dashes + " Allocation mémoire pour enregistrement CDT : " + std::to_string(size) + " octets \r\n" +
                  Dashes);
  }
  File_Write_CDT_Header(Tape_CDT_Save_Buffer);
  uint32_t offset = 10;
  Tools_Tape_CDT_Write_Pause_Block(Tape_CDT_Save_Buffer, Tape_CDT_Save_Size, 5000, &offset);
  for (uint32_t r : chosen) {
    Tools_Tape_CDT_Write_Turbo_Block(Tape_CDT_Save_Buffer, Tape_CDT_Save_Size, &offset, t, segments.Records[r].Data,
                                     segments.Records[r].Size);
  }
  if (Console_On()) {
    Console_Print(Dashes + " Ecriture du fichier de sauvegarde CDT : " + std::to_string(offset) + " octets \r\n" +
                  Dashes);
  }
  return 1;
}

std::filesystem::path File_Tape_Target(const std::string& file_tape, bool backup) {
  return backup ? File_Backup_Name(file_tape) : std::filesystem::path(file_tape);
}

namespace {

// The tape's file as the program read or last wrote it.
struct Seen_Tape {
  std::filesystem::path path;
  Disk_File_Seen seen;
};
Seen_Tape g_tape_seen;

// The file the last write of the recording went to and failed (a name chosen by Save As,
// say): the question that follows names it.
std::filesystem::path g_tape_failed_write;

// A write that failed: a bold red line, and with `box` the same in a box (the user is
// there and would otherwise take the tape for recorded).
int Write_Failed(const std::filesystem::path& target, const std::string& line, const std::string& why, bool box) {
  g_tape_failed_write = target;
  Console_Print(line, true, true);
  if (box) {
    App_Show_Error_Box(App_Main_Window, "Erreur d'écriture du fichier cassette :\n" + target.string() + "\n" + why +
                                            "\nLe fichier précédent est intact; l'enregistrement reste dans le lecteur.");
  }
  return 0;
}

// Writes the recording in the deck to `target`: the deck's image whole for a WAV name, a
// CDT decoded from the recording for a CDT one (`extension`, upper case). `name` is the
// file the lines name. 1 written.
int Write_Recording(const TapeInfo& info, const std::filesystem::path& target, const std::string& extension,
                    const std::string& name, bool box) {
  if (extension == "WAV") {
    std::string why;
    if (!host::Replace_File(target, info.Image, info.Image_Size, &why)) {
      return Write_Failed(target, ">> Erreur d'écriture du fichier WAV..." + name + " (" + why + ")\r\n", why, box);
    }
    return 1;
  }
  if (extension != "CDT") {
    return Write_Failed(target,
                        ">> Enregistrement cassette non sauvegardé : le fichier doit finir par .cdt ou .wav : " + name +
                            "\r\n",
                        "le fichier doit finir par .cdt ou .wav", box);
  }

  // The CDT is rebuilt from what the recording holds, read back from its samples.
  // The samples are the data chunk's body, whatever chunks come around it.
  TapeWavVerdict wav;
  Core_Tape_WAV_Check(info.Image, info.Image_Size, &wav);
  if (wav.Header_Read == 0 || wav.Data_Offset > info.Image_Size) {
    return Write_Failed(target, ">> Erreur conversion de l'enregistrement en CDT (image WAV illisible) : " + name + "\r\n",
                        "conversion en CDT impossible (image WAV illisible)", box);
  }
  const uint32_t data_start = wav.Data_Offset;
  uint32_t samples = info.Image_Size - data_start;
  if (wav.Data_Size < samples) samples = wav.Data_Size;
  auto segments = std::make_unique<Tape_Segment_Table>();
  auto files = std::make_unique<Tape_File_Table>();
  Tools_Tape_Analyse_WAV(info.Image + data_start, samples, &Tape_Measured_Timings, 0, *segments, *files, nullptr);
  int result = 0;
  if (segments->Count() == 0) {
    Write_Failed(target, ">> Erreur conversion de l'enregistrement en CDT (aucun bloc lisible) : " + name + "\r\n",
                 "conversion en CDT impossible (aucun bloc lisible)", box);
  } else if (const std::string fault = Tools_Tape_Timings_Fault(Tape_Measured_Timings); !fault.empty()) {
    // A CDT of such timings would never load: the recording stays for a .wav.
    Write_Failed(target,
                 ">> Erreur conversion de l'enregistrement en CDT (durées mesurées refusées : " + fault + ") : " + name +
                     "\r\n",
                 "conversion en CDT impossible (durées mesurées refusées : " + fault + ")", box);
  } else if (File_Convert_Recording_To_CDT(Tape_Measured_Timings, *segments) != 1) {
    Write_Failed(target, ">> Erreur conversion de l'enregistrement en CDT : " + name + "\r\n",
                 "conversion en CDT impossible", box);
  } else if (std::string why; !host::Replace_File(target, Tape_CDT_Save_Buffer, Tape_CDT_Save_Size, &why)) {
    Write_Failed(target, ">> Erreur d'écriture du fichier CDT..." + name + " (" + why + ")\r\n", why, box);
  } else {
    result = 1;
  }
  File_Free_Recording_Buffers();
  Tools_Tape_Free_Segment_Tables(*segments, *files);
  return result;
}

std::string Changed_Tape_Text(const std::filesystem::path& path) {
  if (Setting_Language == 0) {
    return "Le fichier de la cassette a été modifié ou remplacé par un autre programme depuis son chargement :\r\n" +
           path.string() +
           "\r\n\r\nÉcraser le fichier : l'enregistrement le remplace, ce que l'autre programme y a écrit est perdu."
           "\r\nEnregistrer sous : l'enregistrement est écrit dans un autre fichier, celui-ci reste tel quel."
           "\r\nGarder l'autre fichier : il reste tel quel, l'enregistrement est abandonné.";
  }
  return "The file of the tape was changed or replaced by another program since it was loaded:\r\n" + path.string() +
         "\r\n\r\nOverwrite the file: the recording replaces it, what the other program wrote there is lost."
         "\r\nSave As: the recording is written to another file, this one stays as it is."
         "\r\nKeep the other file: it stays as it is, the recording is let go.";
}

// Asks where the recording goes instead; empty when cancelled. The format stays the tape's.
std::filesystem::path Ask_Tape_Name() {
  const bool wav = Upper_Extension(Setting_File_Tape) == "WAV";
  host::File_Dialog_Spec spec;
  spec.title = Setting_Language == 0 ? "Enregistrer la cassette" : "Save the tape";
  spec.folder = Path_Last_Tape_Folder.empty() ? Path_Tape_Folder : Path_Last_Tape_Folder;
  spec.filters.push_back(host::File_Filter{wav ? "WAV" : "CDT", {wav ? "*.wav" : "*.cdt"}});
  spec.default_extension = wav ? "wav" : "cdt";
  const auto chosen = host::Save_File_Dialog(App_Main_Window, spec);
  return chosen ? *chosen : std::filesystem::path();
}

// Writes the recording to `chosen`, which then stands behind the tape (its name in the
// configuration and in the status bar). 1 written.
int Save_Tape_As(const TapeInfo& info, const std::filesystem::path& chosen, bool box) {
  if (Write_Recording(info, chosen, Upper_Extension(chosen.string()), chosen.string(), box) != 1) return 0;
  Setting_File_Tape = chosen.string();
  Path_Last_Tape_Folder = App_Folder_Of(chosen);
  Tape_Save_Pending = 0;
  File_Tape_Remember(chosen, Disk_File_Look(chosen));
  Config_Write_File();
  if (App_Main_Window != 0) Window_Notify.media_status();
  return 1;
}

// The tape's file changed under the recording: written over only when the user says so.
// 1 when the recording was written (over it or elsewhere), 0 when not (it stays pending,
// or was let go when the user kept the other file or nobody was there to ask).
int Changed_Tape_Choice(const TapeInfo& info, const std::filesystem::path& target, bool box) {
  Console_Print("Cassette - fichier TAPE modifié par un autre programme depuis son chargement : " + target.string() +
                    "\r\n",
                true, true);
  const bool unattended = Disk_Save_Unattended.load() != 0;
  const int choice = unattended ? 0 : File_Ask_Changed_Tape(App_Main_Window, target);
  if (choice == Tape_Changed_Overwrite) {
    if (Write_Recording(info, target, Upper_Extension(Setting_File_Tape), Setting_File_Tape, box) != 1) return 0;
    Tape_Save_Pending = 0;
    File_Tape_Remember(target, Disk_File_Look(target));
    return 1;
  }
  if (choice == Tape_Changed_Keep_Other) {
    Console_Print(">> Enregistrement cassette abandonné : " + Setting_File_Tape + "\r\n", true, true);
    Tape_Save_Pending = 0;
    return 0;
  }
  if (choice == Tape_Changed_Save_As) {
    const std::filesystem::path chosen = Ask_Tape_Name();
    if (!chosen.empty() && Save_Tape_As(info, chosen, box) == 1) return 1;
  }
  if (unattended) {
    // Nobody to ask: the program goes on (or ends) all the same, and says what it did not write.
    Console_Print(">> Cassette - enregistrement NON écrit, le fichier reste tel quel : " + target.string() + "\r\n",
                  true, true);
    Tape_Save_Pending = 0;
    ++Tape_Save_Not_Written;
    return 0;
  }
  Console_Print(">> Cassette - enregistrement non écrit, le fichier reste tel quel : " + target.string() + "\r\n", true,
                true);
  return 0;
}

}  // namespace

std::atomic<uint32_t> Tape_Save_Not_Written{0};

void File_Tape_Remember(const std::filesystem::path& path, const Disk_File_Seen& seen) {
  g_tape_seen.path = path;
  g_tape_seen.seen = seen;
}

int File_Ask_Changed_Tape(host::Window owner, const std::filesystem::path& path) {
  static_assert(Tape_Changed_Overwrite == Tape_Changed_Text + 1 && Tape_Changed_Save_As == Tape_Changed_Text + 2 &&
                Tape_Changed_Keep_Other == Tape_Changed_Text + 3);
  return File_Ask_Changed_File(owner, Tape_Changed_Dialog_French, Tape_Changed_Dialog_English, Tape_Changed_Text,
                               Changed_Tape_Text(path));
}

int File_Save_Tape_Image(bool box) {
  if (Tape_Save_Pending != 1) return 1;
  TapeInfo info{};
  Core_Tape_Info(&info);
  if (info.Image == nullptr || info.Image_Size == 0) return 1;

  const bool backup = Setting_Backup_Tape == 1 && Tape_From_Blank == 0;
  const std::filesystem::path target = File_Tape_Target(Setting_File_Tape, backup);
  // The tape's own file, changed by another program since the program read or wrote it.
  if (!backup && !target.empty() && g_tape_seen.path == target && Disk_File_Changed(g_tape_seen.seen, target)) {
    return Changed_Tape_Choice(info, target, box);
  }
  if (Write_Recording(info, target, Upper_Extension(Setting_File_Tape), Setting_File_Tape, box) != 1) return 0;
  Tape_Save_Pending = 0;
  // What the program left there is the file the tape now stands for.
  if (!backup) File_Tape_Remember(target, Disk_File_Look(target));
  return 1;
}

int File_Release_Recorded_Tape() {
  g_tape_failed_write.clear();
  if (Tape_Save_Pending != 1 || File_Save_Tape_Image() == 1) return 1;
  // The user kept the file another program wrote (or nobody was there to ask): nothing
  // is left to write.
  if (Tape_Save_Pending != 1) return 1;
  const std::string question =
      Setting_Language == 0 ? "L'enregistrement de la cassette n'a pas pu être écrit dans " + Setting_File_Tape +
                                  ".\nRetirer la cassette quand même ? L'enregistrement sera perdu."
                            : "The recording on the tape could not be written to " + Setting_File_Tape +
                                  ".\nRemove the tape anyway? The recording will be lost.";
  if (host::Message_Box(App_Main_Window, question, "Erreur", host::Box_Icon::Warning, host::Box_Buttons::Yes_No) !=
      host::Box_Result::Yes) {
    return 0;
  }
  Console_Print(">> Enregistrement cassette abandonné : " + Setting_File_Tape + "\r\n", true, true);
  Tape_Save_Pending = 0;
  return 1;
}

namespace {

// A recording still under way (REC down) when the program is to end.
bool Recording_Under_Way(const TapeInfo& deck) { return deck.Record != 0 || Tape_Rec_State == 1; }

// The recording written before the program ends, to its own file (`to` empty) or to
// `to`. One still under way is stopped for the write with the machine held, so that the
// machine runs no step with the deck stopped: written, or let go by the user, it ends
// there; not written, the deck runs on as it was, PLAY and REC down, and a SAVE going on
// in the machine goes on onto the tape (the user may go back from the question).
int Write_Recording_At_Exit(const std::filesystem::path& to) {
  int result = 0;
  bool ended = false;
  Emu_With_Machine_Held([&] {
    TapeInfo deck{};
    Core_Tape_Info(&deck);
    const bool under_way = Recording_Under_Way(deck);
    const uint32_t pending = Tape_Save_Pending;
    if (under_way) {
      if (deck.Record != 0) Core_Tape_STOP();
      Tape_Save_Pending = 1;
    }
    if (to.empty()) {
      result = File_Save_Tape_Image();
    } else {
      TapeInfo info{};
      Core_Tape_Info(&info);
      result = Save_Tape_As(info, to, false);
    }
    if (!under_way) return;
    if (result == 1 || Tape_Save_Pending == 0) {
      ended = true;
      return;
    }
    if (deck.Record != 0) Core_Tape_REC_ON();
    if (deck.Play != 0) Core_Tape_PLAY_ON();
    Tape_Save_Pending = pending;
  });
  if (ended) Emu_Show_Tape_Stopped();
  return result;
}

// A recording let go as the program ends: one still under way stops first, so that
// nothing is left to write.
void Let_Recording_Go() {
  Emu_End_Tape_Recording();
  Tape_Save_Pending = 0;
}

}  // namespace

int File_Write_Tape_Before_Exit() {
  g_tape_failed_write.clear();
  Exit_Write_Steps steps;
  steps.pending = [] {
    TapeInfo info{};
    Emu_With_Machine_Held([&info] { Core_Tape_Info(&info); });
    return (Tape_Save_Pending == 1 || Recording_Under_Way(info)) && info.Image != nullptr && info.Image_Size != 0;
  };
  steps.write = Write_Recording_At_Exit;
  steps.written = [] { Console_Print(">> - Ecriture du fichier TAPE OK...\r\n"); };
  const auto where = [] {
    return g_tape_failed_write.empty()
               ? File_Tape_Target(Setting_File_Tape, Setting_Backup_Tape == 1 && Tape_From_Blank == 0).string()
               : g_tape_failed_write.string();
  };
  steps.unattended = [where] {
    Console_Print(">> Cassette - enregistrement NON écrit, le fichier reste tel quel : " + where() + "\r\n", true,
                  true);
    Let_Recording_Go();
    ++Tape_Save_Not_Written;
  };
  steps.question = [where] {
    return Setting_Language == 0
               ? "L'enregistrement de la cassette n'a pas pu être écrit dans " + where() +
                     ".\nRéessayer, l'enregistrer sous un autre nom, ou quitter sans l'enregistrer (il sera perdu) ?"
               : "The recording on the tape could not be written to " + where() +
                     ".\nTry again, save it under another name, or quit without it (it will be lost)?";
  };
  steps.ask_name = [] { return Ask_Tape_Name(); };
  steps.discard = [] {
    Console_Print(">> Enregistrement cassette abandonné : " + Setting_File_Tape + "\r\n", true, true);
    Let_Recording_Go();
  };
  return File_Write_Before_Exit(steps);
}
