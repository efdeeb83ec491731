/*
 * Writes each drive's disk back to a file and decides, with the user or without one, what becomes
 * of changes that cannot be written. Save_To is the one place here that calls the writer. It
 * checks whether another program changed the file since it was remembered, holds the machine while
 * the image is rebuilt, and refreshes the drive's buffers. The save entry points choose the
 * target: the disk's file, its backup name, or a name asked for a snapshot disk. The release and
 * exit paths repeat failed writes behind questions, and g_seen and g_failed_write carry per-drive
 * state between these calls.
 */
#include "app/media/disk_save.h"

#include <string>
#include <system_error>

#include "app/base/console.h"
#include "app/base/format.h"
#include "app/config/config.h"
#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/machine/emu_run.h"
#include "app/machine/file_watch.h"
#include "app/machine/window_events.h"
#include "app/media/disk_writer.h"
#include "app/media/media.h"
#include "app/media/media_common.h"
#include "core/Core.h"
#include "host/host.h"

// When nonzero, nobody is asked. The changed-file question and the name dialog for a snapshot disk
// are skipped, leaving the changes unwritten, and the exit path gives the changes up instead of
// asking what to do.
std::atomic<uint32_t> Disk_Save_Unattended{0};
// Incremented each time the unattended exit path gives up a drive's changes. Nothing here resets
// it.
std::atomic<uint32_t> Disk_Save_Not_Written{0};

namespace {

std::string Letter(uint32_t drive) { return drive == 0 ? "A" : "B"; }

// Gives the format of the image the core holds for the drive, or File_Kind_Unknown when there is
// no image. The static DiskInfo is cleared before each query, so no field from an earlier call
// remains.
uint16_t Image_Kind(uint32_t drive) {
  static DiskInfo info;
  info = DiskInfo{};
  Core_Disk_Get_Disk_Info(drive, &info);
  if (info.Image == nullptr) return File_Kind_Unknown;
  return Core_Disk_Check_File(info.Image, info.Image_Size);
}

bool Has_Image(uint32_t drive) {
  static DiskInfo info;
  info = DiskInfo{};
  Core_Disk_Get_Disk_Info(drive, &info);
  return info.Image != nullptr;
}

// Clearing the core's write state and Drive_Info_Written is what makes later pending tests see
// nothing left to write, so the release and exit loops end after this.
void Let_Changes_Go(uint32_t drive) {
  const std::string what = Drive_File_Path[drive].empty() ? std::string("disquette sans fichier") : Drive_File_Path[drive];
  Console_Print(">> Lecteur " + std::to_string(drive) + " - modifications abandonnées : " + what + "\r\n", true, true);
  Core_Disk_Set_Write_State(drive, 0);
  Drive_Info_Written[drive] = 0;
}

// The file each drive's disk was read from (or last written to), as it was then.
struct Seen_File {
  std::filesystem::path path;
  Disk_File_Seen seen;
};
// Indexed by drive 0 or 1. File_Disk_Remember fills it, and Changed_Elsewhere reads it.
Seen_File g_seen[2];
// The file each drive's last write went to and failed (the name chosen by Save As, say):
// the question that follows names it.
std::filesystem::path g_failed_write[2];

// The target is the file the disk came from, and another program changed it since.
bool Changed_Elsewhere(uint32_t drive, const std::filesystem::path& target) {
  // All four conditions must hold. A target other than both the remembered path and the drive's
  // current path, such as a Save As name, is never checked for outside changes.
  return !target.empty() && g_seen[drive].path == target && target == std::filesystem::path(Drive_File_Path[drive]) &&
         Disk_File_Changed(g_seen[drive].seen, target);
}

int Save_To(uint32_t drive, const std::filesystem::path& target, bool box);

// The disk's file changed under it: written over only when the user says so. 1 when the
// disk was written (over it or elsewhere), -1 to go on writing over it, 0 when nothing
// was written (the changes stay in the drive, or were let go when the user kept the
// other file).
int Changed_File_Choice(uint32_t drive, const std::filesystem::path& target, bool box) {
  const std::string number = std::to_string(drive);
  Console_Print("Lecteur " + number + " - fichier DISK modifié par un autre programme depuis son chargement : " +
                    target.string() + "\r\n",
                true, true);
  // When unattended, choice 0 matches no answer and ends at the refusal line below. So does a
  // dialog that was closed or whose layout did not load.
  const int choice = Disk_Save_Unattended.load() != 0 ? 0 : File_Ask_Changed_Disk(App_Main_Window, drive, target);
  // -1 tells Save_To to go on and write over the changed file.
  if (choice == Disk_Changed_Overwrite) return -1;
  if (choice == Disk_Changed_Keep_Other) {
    Let_Changes_Go(drive);
    return 0;
  }
  if (choice == Disk_Changed_Save_As) {
    // If the name is cancelled or the write fails, control falls through to the refusal line, and
    // the core's write state is left set.
    const std::filesystem::path chosen = File_Ask_Disk_Name(drive);
    if (!chosen.empty() && File_Save_Disk_Image_As(drive, chosen, box) == 1) return 1;
  }
  Console_Print("Lecteur " + number + " - modifications non écrites, le fichier reste tel quel : " + target.string() +
                    "\r\n",
                true, true);
  return 0;
}

// Writes the drive's disk to `target` and reports a failure.
int Save_To(uint32_t drive, const std::filesystem::path& target, bool box) {
  const std::string number = std::to_string(drive);
  // The check comes before the watch is told, so a write the user turns down touches neither the
  // file nor the watch.
  if (Changed_Elsewhere(drive, target)) {
    const int chosen = Changed_File_Choice(drive, target, box);
    if (chosen >= 0) return chosen;
  }
  Disk_Write_Result result = Disk_Write_Result::No_Disk;
  std::string why;
  // The watch is told first: this write is no change made by another program.
  File_Watch_Own_Write(target, true);
  // The rebuild reads the tracks the controller writes on the emulation thread.
  Emu_With_Machine_Held([&] {
    // Only a Written result clears the core's write state. Every other result leaves the changes
    // pending for the release and exit loops.
    result = Disk_Write_Back(drive, target, &why);
    if (result == Disk_Write_Result::Written) Core_Disk_Set_Write_State(drive, 0);
    // A disk that grew has a new image in the core.
    static DiskInfo info;
    info = DiskInfo{};
    Core_Disk_Get_Disk_Info(drive, &info);
    Drive_Image_Buffer[drive] = info.Image;
    // A null image gets size 0, so the buffer pair never pairs a null pointer with a size.
    Drive_Image_Buffer_Size[drive] = info.Image != nullptr ? info.Image_Size : 0;
    Drive_Info_Written[drive] = info.Written;
  });
  // Called with false whatever the result, pairing the earlier call with true.
  File_Watch_Own_Write(target, false);
  std::string line, text;
  switch (result) {
    case Disk_Write_Result::Written:
      // What the program left there is the file the disk now stands for.
      if (target == std::filesystem::path(Drive_File_Path[drive])) File_Disk_Remember(drive);
      return 1;
    // With no disk nothing is reported, and g_failed_write keeps its earlier value.
    case Disk_Write_Result::No_Disk: return 0;
    case Disk_Write_Result::Unknown_Format:
      line = "Lecteur " + number + " - Erreur d'écriture du fichier DISK - format inconnue...\r\n";
      text = "Le format de la disquette du lecteur " + number + " ne peut pas être écrit (IPF ou inconnu) :\n" +
             target.string();
      break;
    case Disk_Write_Result::Rebuild_Failed:
      line = "Lecteur " + number + " - Erreur de reconstruction de l'image DISK..." + target.string() + "\r\n";
      text = "Erreur de reconstruction de l'image de la disquette du lecteur " + number + ".";
      break;
    case Disk_Write_Result::Write_Failed:
      line = "Lecteur " + number + " - Erreur d'écriture du fichier DISK..." + target.string() + " (" + why + ")\r\n";
      text = "Erreur d'écriture du fichier disque :\n" + target.string() + "\n" + why +
             "\nLe fichier précédent est intact; les modifications restent dans le lecteur.";
      break;
  }
  // Only the three failure cases reach this point.
  g_failed_write[drive] = target;
  Console_Print(line, true, true);
  // The release and exit paths pass box as false and ask their own question instead.
  if (box) App_Show_Error_Box(App_Main_Window, text);
  return 0;
}

std::string Where_Written(uint32_t drive) {
  // A snapshot disk without a file is named by a phrase in the user's language instead of a path.
  if (!File_Disk_Has_No_File(drive)) return File_Disk_Target(drive).string();
  return Setting_Language == 0 ? "un fichier (la disquette vient d'un instantané et n'en a pas)"
                               : "a file (the disk came from a snapshot and has none)";
}

// The file the drive's disk was last tried in, when that write failed.
std::string Where_It_Failed(uint32_t drive) {
  // g_failed_write is cleared at the start of the release and exit paths, so a failure from an
  // earlier attempt is not named.
  return g_failed_write[drive].empty() ? Where_Written(drive) : g_failed_write[drive].string();
}

std::string Changed_Text(uint32_t drive, const std::filesystem::path& path) {
  if (Setting_Language == 0) {
    return "Le fichier de la disquette du lecteur " + Letter(drive) +
           " a été modifié ou remplacé par un autre programme depuis son chargement :\r\n" + path.string() +
           "\r\n\r\nÉcraser le fichier : la disquette du lecteur le remplace, ce que l'autre programme y a écrit est "
           "perdu.\r\nEnregistrer sous : la disquette est écrite dans un autre fichier, celui-ci reste tel quel."
           "\r\nGarder l'autre fichier : il reste tel quel, les modifications de la disquette sont abandonnées.";
  }
  return "The file of the disk in drive " + Letter(drive) +
         " was changed or replaced by another program since it was loaded:\r\n" + path.string() +
         "\r\n\r\nOverwrite the file: the disk in the drive replaces it, what the other program wrote there is "
         "lost.\r\nSave As: the disk is written to another file, this one stays as it is.\r\nKeep the other file: "
         "it stays as it is, the changes to the disk are let go.";
}

}  // namespace

// Records the drive's current path and the file's present state. An empty path records an empty
// Disk_File_Seen, and a drive above 1 is ignored.
void File_Disk_Remember(uint32_t drive) {
  if (drive > 1) return;
  g_seen[drive].path = Drive_File_Path[drive];
  g_seen[drive].seen = Drive_File_Path[drive].empty() ? Disk_File_Seen{} : Disk_File_Look(Drive_File_Path[drive]);
}

// Records a state the caller already holds instead of looking at the file again.
void File_Disk_Remember(uint32_t drive, const Disk_File_Seen& seen) {
  if (drive > 1) return;
  g_seen[drive].path = Drive_File_Path[drive];
  g_seen[drive].seen = seen;
}

// Returns the id of the pressed answer, text_control + 1 to + 3, or 0 when the dialog is closed or
// its layout does not load. Other commands are ignored, so the dialog stays open for them.
int File_Ask_Changed_File(host::Window owner, int french, int english, int text_control, const std::string& text) {
  int result = 0;
  host::Run_On_UI([&] {
    const auto layout = host::Load_Dialog(Setting_Language == 0 ? french : english);
    if (!layout) return;
    result = host::Dialog_Run(
        host::Spec_Of(*layout),
        [&](const host::Event& e) {
          switch (e.type) {
            case host::Event_Type::Init: host::Control_Set_Text(e.window, text_control, text); break;
            case host::Event_Type::Command:
              // The three answers follow the text: overwrite, save as, keep the other file.
              if (e.control > text_control && e.control <= text_control + 3) host::Dialog_End(e.window, e.control);
              break;
            case host::Event_Type::Close: host::Dialog_End(e.window, 0); break;
            default: break;
          }
        },
        owner);
  });
  return result;
}

int File_Ask_Changed_Disk(host::Window owner, uint32_t drive, const std::filesystem::path& path) {
  // These checks let callers compare the returned control id directly with the Disk_Changed_*
  // answers.
  static_assert(Disk_Changed_Overwrite == Disk_Changed_Text + 1 && Disk_Changed_Save_As == Disk_Changed_Text + 2 &&
                Disk_Changed_Keep_Other == Disk_Changed_Text + 3);
  return File_Ask_Changed_File(owner, Disk_Changed_Dialog_French, Disk_Changed_Dialog_English, Disk_Changed_Text,
                               Changed_Text(drive, path));
}

std::filesystem::path File_Disk_Target(uint32_t drive) {
  if (drive > 1) return {};
  // When the drive's backup setting is 1, the disk goes to File_Backup_Name of its path.
  // Changed_Elsewhere then matches only if that name equals the path itself.
  const uint32_t backup = drive == 0 ? Setting_Backup_Floppy_A : Setting_Backup_Floppy_B;
  return backup == 1 ? File_Backup_Name(Drive_File_Path[drive]) : std::filesystem::path(Drive_File_Path[drive]);
}

// True only for a drive that holds an image but has no path, which is how a disk from a snapshot
// shows here.
bool File_Disk_Has_No_File(uint32_t drive) { return drive <= 1 && Drive_File_Path[drive].empty() && Has_Image(drive); }

int File_Drive_Holding(const std::filesystem::path& path, uint32_t drive) {
  if (drive > 1 || path.empty()) return -1;
  // Only the other drive is checked: drive ^ 1 turns 0 into 1 and 1 into 0.
  const uint32_t other = drive ^ 1u;
  if (Drive_File_Path[other].empty() || !Has_Image(other)) return -1;
  const std::filesystem::path held(Drive_File_Path[other]);
  std::error_code error;
  // equivalent reports an error when either file is missing, as for a blank disk not yet written,
  // and the names are then compared.
  if (std::filesystem::equivalent(path, held, error)) return static_cast<int>(other);
  // A file not written yet (a blank disk) is compared by its name.
  const auto a = std::filesystem::weakly_canonical(path, error);
  const auto b = std::filesystem::weakly_canonical(held, error);
  return !error && a == b ? static_cast<int>(other) : -1;
}

bool File_Refuse_Held_Disk(const std::filesystem::path& path, uint32_t drive) {
  const int other = File_Drive_Holding(path, drive);
  if (other < 0) return false;
  const std::string letter = Letter(static_cast<uint32_t>(other));
  Media_Report(">> Fichier disque déjà dans le lecteur " + letter + " : " + path.string() + "\r\n",
               "Le fichier " + path.string() + " est déjà dans le lecteur " + letter + ".");
  return true;
}

std::filesystem::path File_Ask_Disk_Name(uint32_t drive) {
  if (drive > 1) return {};
  // The filter and extension follow the image's present format, so HFE is offered as HFE and every
  // other kind as DSK.
  const bool hfe = Image_Kind(drive) == File_Kind_HFE;
  const bool french = Setting_Language == 0;
  host::File_Dialog_Spec spec;
  spec.title = (french ? "Enregistrer la disquette du lecteur " : "Save the disk of drive ") + Letter(drive);
  // The folder of the last disk saved or made comes first, then the general disk folder.
  spec.folder = Path_Last_Disk_Folder.empty() ? Path_Disk_Folder : Path_Last_Disk_Folder;
  spec.filters.push_back(host::File_Filter{hfe ? "HFE" : "DSK", {hfe ? "*.hfe" : "*.dsk"}});
  spec.default_extension = hfe ? "hfe" : "dsk";
  const auto chosen = host::Save_File_Dialog(App_Main_Window, spec);
  return chosen ? *chosen : std::filesystem::path();
}

int File_Save_Disk_Image_As(uint32_t drive, const std::filesystem::path& path, bool box) {
  if (drive > 1 || path.empty()) return 0;
  if (File_Refuse_Held_Disk(path, drive)) return 0;
  // The path and remembered state change only after a successful write, so a failed Save As leaves
  // the drive on its old file.
  if (Save_To(drive, path, box) != 1) return 0;
  // The file now stands behind the disk, as if it had been loaded from it.
  Drive_File_Path[drive] = path.string();
  File_Disk_Remember(drive);
  Path_Last_Disk_Folder = App_Folder_Of(path);
  Config_Write_File();
  File_Watch_Update();
  Window_Notify.media_status();
  return 1;
}

int File_Save_Disk_Image(uint32_t drive, bool box) {
  if (drive > 1) return 0;
  const uint16_t kind = Image_Kind(drive);
  // Only DSK and HFE images without a path are asked for a name. Every other case goes to Save_To
  // with File_Disk_Target.
  if (File_Disk_Has_No_File(drive) && (kind == File_Kind_DSK || kind == File_Kind_HFE)) {
    // A disk that came with a snapshot: only the user knows where it belongs.
    const std::filesystem::path chosen = Disk_Save_Unattended.load() != 0 ? std::filesystem::path() : File_Ask_Disk_Name(drive);
    if (chosen.empty()) {
      Console_Print("Lecteur " + std::to_string(drive) +
                        " - disquette sans fichier : modifications non écrites (aucun nom choisi)\r\n",
                    true, true);
      return 0;
    }
    return File_Save_Disk_Image_As(drive, chosen, box);
  }
  return Save_To(drive, File_Disk_Target(drive), box);
}

int File_Release_Written_Disk(uint32_t drive) {
  // Returns 1 at once when there is nothing to keep: a drive number above 1, a disk not written,
  // or no image.
  if (drive > 1 || !Core_Disk_Get_Write_State(drive) || !Has_Image(drive)) return 1;
  const std::string number = std::to_string(drive);
  g_failed_write[drive].clear();
  // With box false, a failure shows only on the console, and the question below replaces the error
  // box.
  if (File_Save_Disk_Image(drive, false) == 1) {
    Console_Print(">> Lecteur " + number + " - Ecriture du fichier DISK OK...\r\n");
    return 1;
  }
  // The user kept the file another program wrote: nothing is left to write.
  if (!Core_Disk_Get_Write_State(drive)) return 1;
  // The user decides here what becomes of the changes: the question reads in their language.
  const std::string question =
      Setting_Language == 0
          ? "Les modifications de la disquette du lecteur " + Letter(drive) + " n'ont pas pu être écrites dans " +
                Where_It_Failed(drive) + ".\nRetirer la disquette quand même ? Les modifications seront perdues."
          : "The changes to the disk in drive " + Letter(drive) + " could not be written to " + Where_It_Failed(drive) +
                ".\nRemove the disk anyway? The changes will be lost.";
  // Any answer but Yes keeps the disk and its changes and returns 0, so a caller such as
  // File_Create_Blank_Disk stops before replacing the disk.
  if (host::Message_Box(App_Main_Window, question, "Erreur", host::Box_Icon::Warning, host::Box_Buttons::Yes_No) !=
      host::Box_Result::Yes) {
    return 0;
  }
  Let_Changes_Go(drive);
  return 1;
}

// Repeats while steps.pending() holds: it writes, and on failure asks Retry, Save, Discard or
// Cancel. retry_to carries a name chosen with Save into every later write, and write_first false
// skips one write after a cancelled name dialog, going straight back to the question. For example,
// if the first write fails and the user saves as X, the next write goes to X; if that fails too,
// the question names X.
int File_Write_Before_Exit(const Exit_Write_Steps& steps) {
  std::filesystem::path retry_to;
  bool write_first = true;
  while (steps.pending()) {
    if (write_first) {
      if (steps.write(retry_to) == 1) {
        steps.written();
        return 1;
      }
      // The user kept the file another program wrote: nothing is left to write.
      if (!steps.pending()) return 1;
    }
    write_first = true;
    // Checked after each failed write and before any question, so an unattended exit never waits
    // for an answer.
    if (Disk_Save_Unattended.load() != 0) {
      // Nobody to ask: the program ends all the same, and says what it did not write.
      steps.unattended();
      return 1;
    }
    const host::Box_Result answer = host::Message_Box(App_Main_Window, steps.question(), "Erreur",
                                                      host::Box_Icon::Warning, host::Box_Buttons::Retry_Save_Discard_Cancel);
    // The retry writes to retry_to, so after a Save name it tries that file again, not the disk's
    // own.
    if (answer == host::Box_Result::Retry) continue;
    if (answer == host::Box_Result::Save) {
      // Asked again about the file chosen, not written to the old one in between.
      const std::filesystem::path chosen = steps.ask_name();
      if (chosen.empty()) {
        write_first = false;
      } else {
        retry_to = chosen;
      }
      continue;
    }
    if (answer == host::Box_Result::Discard) {
      steps.discard();
      return 1;
    }
    // Cancel, or any other answer, returns 0 with the changes still pending.
    return 0;
  }
  return 1;
}

// Drives are handled in order 0 then 1. A Cancel returns 0 at once, so drive 1 is not tried after
// a Cancel on drive 0, and whatever was already written or discarded for drive 0 stays done.
int File_Write_Disks_Before_Exit() {
  for (uint32_t drive = 0; drive < 2; ++drive) {
    const std::string number = std::to_string(drive);
    g_failed_write[drive].clear();
    Exit_Write_Steps steps;
    // Uses the same test as File_Release_Written_Disk: write state set and an image present.
    steps.pending = [drive] { return Core_Disk_Get_Write_State(drive) && Has_Image(drive); };
    // An empty name writes to the disk's usual target, which asks for a name for a snapshot disk.
    // A name chosen with Save writes to that file.
    steps.write = [drive](const std::filesystem::path& to) {
      return to.empty() ? File_Save_Disk_Image(drive, false) : File_Save_Disk_Image_As(drive, to, false);
    };
    steps.written = [number] { Console_Print(">> Lecteur " + number + " - Ecriture du fichier DISK OK...\r\n"); };
    steps.unattended = [drive] {
      Console_Print(">> Lecteur " + Letter(drive) + " - modifications NON écrites" +
                        (File_Disk_Has_No_File(drive) ? std::string(" : disquette de l'instantané, sans fichier")
                                                      : ", le fichier reste tel quel : " + Drive_File_Path[drive]) +
                        "\r\n",
                    true, true);
      // Clearing the write state leaves the drive with nothing pending, so the unattended exit
      // does not treat these changes as outstanding again.
      Core_Disk_Set_Write_State(drive, 0);
      Drive_Info_Written[drive] = 0;
      ++Disk_Save_Not_Written;
    };
    steps.question = [drive] {
      return Setting_Language == 0
                 ? "Les modifications de la disquette du lecteur " + Letter(drive) + " n'ont pas pu être écrites dans " +
                       Where_It_Failed(drive) +
                       ".\nRéessayer, les enregistrer sous un autre nom, ou quitter sans les enregistrer (elles seront "
                       "perdues) ?"
                 : "The changes to the disk in drive " + Letter(drive) + " could not be written to " +
                       Where_It_Failed(drive) + ".\nTry again, save them under another name, or quit without them (they "
                       "will be lost)?";
    };
    steps.ask_name = [drive] { return File_Ask_Disk_Name(drive); };
    steps.discard = [drive] { Let_Changes_Go(drive); };
    if (File_Write_Before_Exit(steps) == 0) return 0;
  }
  return 1;
}
