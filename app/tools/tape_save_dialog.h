// The tape save dialog (template 149): the files of the decoded tape (the records of the
// tools' segment table) are listed by the names of their header records; the picked
// names are rebuilt as a CDT image of turbo blocks at 1000 or 2000 baud, rendered to a
// WAV image as well, and one of the two is written, by the file name's extension.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/tape_codec/cdt_write.h"
#include "app/tape_codec/tape_tables.h"
#include "host/ui.h"

enum : int {
  Tape_Save_Dialog_Id = 149,
  Tape_Save_File_Name = 1040,
  Tape_Save_Pilot_Count = 1026,  // timing fields, shown only
  Tape_Save_Sync_1 = 1027,
  Tape_Save_Sync_2 = 1028,
  Tape_Save_Zero_Bit = 1029,
  Tape_Save_One_Bit = 1030,
  Tape_Save_Pause = 1031,
  Tape_Save_Speed = 1061,        // 1000, 2000, 3000
  Tape_Save_Format = 1062,       // "CDT", "WAV", "CSW"
  Tape_Save_Save = 1063,         // "Sauvegarder"
  Tape_Save_Defaults = 1064,     // "Valeurs par défaut"
  Tape_Save_Pilot_Pulse = 1065,
  Tape_Save_All = 1066,          // "Tout Select."
  Tape_Save_Rate = 1067,         // shown only
  Tape_Save_Channels = 1068,
  Tape_Save_Bits = 1069,
  Tape_Save_None = 1070,         // "Annuler Sel."
  Tape_Save_Source = 1071,       // the names of the tape; a click picks or unpicks one
  Tape_Save_Picked = 1072,       // the names picked
  Tape_Save_Browse = 1073,       // "..."
};

// The timings of the speed chosen (used bits 8).
extern TurboBlockTimings Tools_Tape_Save_Timings;
// The picked names, in picking order.
extern std::vector<std::string> Tools_Tape_Save_Selection;
extern std::filesystem::path Tools_Tape_Save_Folder;

// The names of the tape's header records (15 characters), one line per run of records
// of one name; every header counts.
std::vector<std::string> Tools_Tape_Save_Source_Names(const Tape_Segment_Table& segments = TapeSegmentTable);

// 1000 or 2000 loads that speed's timings; any other value keeps them. The timing fields
// of the dialog (when given) show them.
void Tools_Tape_Save_Set_Speed(uint16_t speed, host::Window dialog = 0);

// Bytes of the CDT image for the picked names: the 10-byte header, the 3-byte pause, and
// 19 + n for each header record of a picked name and for the record after it.
uint32_t Tools_Tape_Save_Get_CDT_Size(const std::vector<std::string>& names,
                                      const Tape_Segment_Table& segments = TapeSegmentTable);

// Builds the CDT image (Tape_CDT_Save_Buffer) and its WAV rendering
// (Tape_WAV_Save_Buffer), the previous ones released first. 1 when the CDT was built;
// 0 when its memory could not be had. A failed rendering leaves the WAV image null.
uint32_t Tools_Tape_Save_Build_CDT(const std::vector<std::string>& names, const TurboBlockTimings& timings,
                                   const Tape_Segment_Table& segments = TapeSegmentTable);

void DBox_Tape_Save(const host::Event& event);
// Runs the dialog on the UI thread over the tools' segment table; 2 when closed, -1 when
// the layout is missing.
int Tools_Tape_Save_Dialog(host::Window owner);
