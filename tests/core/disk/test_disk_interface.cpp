/*
 * Tests the core's file-facing calls: classifying raw bytes by their content, loading and ejecting
 * DSK images in a drive, truncating long names, and placing raw and AMSDOS binaries in emulated
 * RAM. Small helpers build synthetic inputs: zero-padded text buffers, AMSDOS headers with a
 * computed checksum, and RIFF files whose form tag decides between cartridge and wave. Most checks
 * run a table of cases, each compared with the expected kind or result and labelled by name. Tests
 * that need real media name those files through CPC_REQUIRE_TESTDATA.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/chips/memory.h"
#include "tests/core/disk/dsk_fixture.h"
#include "tests/support/testdata.h"

using namespace dsktest;

namespace {

class DiskFile : public DriveTest {};

// Copies text into a zero-filled buffer of exactly size bytes and truncates longer text;
// Bytes("RIFF", 200) gives four letters and then 196 zeros.
std::vector<uint8_t> Bytes(const std::string& text, size_t size) {
  std::vector<uint8_t> v(size, 0);
  std::memcpy(v.data(), text.data(), text.size() < size ? text.size() : size);
  return v;
}

// Builds a 128-byte AMSDOS header followed by body bytes. The type sits at 18, and the
// little-endian load address and length sit at 21-22 and 24-25. The entry 0x1234 sits at 26-27.
// Body byte i is (i*7+1) mod 256, so loaded RAM can be compared against the vector.
std::vector<uint8_t> Amsdos(uint8_t type, uint16_t load, uint16_t length, size_t body, bool good_sum = true) {
  std::vector<uint8_t> v(128 + body, 0);
  std::memcpy(&v[1], "PROG    BIN", 11);
  v[18] = type;
  v[21] = load & 0xFF;
  v[22] = load >> 8;
  v[24] = length & 0xFF;
  v[25] = length >> 8;
  v[26] = 0x34;
  v[27] = 0x12;
  uint16_t sum = 0;
  // The checksum is the 16-bit sum of bytes 0..66, so it must be computed after every field above
  // is set; good_sum false adds one so it no longer matches.
  for (int i = 0; i <= 66; ++i) sum = static_cast<uint16_t>(sum + v[i]);
  if (!good_sum) ++sum;
  v[67] = sum & 0xFF;
  v[68] = sum >> 8;
  for (size_t i = 0; i < body; ++i) v[128 + i] = static_cast<uint8_t>(i * 7 + 1);
  return v;
}

// Builds a 200-byte RIFF buffer: the size 192 at offset 4 is the length minus eight, the form tag
// is at 8, then a 16-byte fmt chunk and a data chunk. Only the form tag differs between cases.
std::vector<uint8_t> Wav_Riff(const char* form) {
  std::vector<uint8_t> v = Bytes("RIFF", 200);
  std::memcpy(&v[8], form, 4);
  std::memcpy(&v[12], "fmt ", 4);
  v[16] = 16;
  v[20] = 1;
  v[22] = 1;
  v[24] = 0x44;
  v[25] = 0xAC;
  v[34] = 8;
  std::memcpy(&v[36], "data", 4);
  v[40] = 100;
  v[4] = 192;
  return v;
}

}  // namespace

TEST_F(DiskFile, CheckFileClassifiesByContent) {
  CPC_REQUIRE_TESTDATA(dsk, "media/kfguns.dsk");
  CPC_REQUIRE_TESTDATA(cdt, "media/kfguns.cdt");
  CPC_REQUIRE_TESTDATA(sna, "media/cpc6128_v2.sna");
  const std::vector<uint8_t> real_dsk = testsupport::Read_File(dsk);
  // A minimal snapshot: the signature text, the version byte 2 at offset 16 and a "BRLW" chunk tag
  // at 300.
  std::vector<uint8_t> sna_v2 = Bytes("MV - SNA", 400);
  sna_v2[16] = 2;
  std::memcpy(&sna_v2[300], "BRLW", 4);
  std::vector<uint8_t> sna_v4 = sna_v2;
  sna_v4[16] = 4;
  // The extended-DSK text moved one byte in, so a match is only expected at offset 0.
  std::vector<uint8_t> shifted = Bytes(" EXTENDED", 300);
  // A header cut to 100 bytes, shorter than the 128 the header needs.
  std::vector<uint8_t> cut_header = Amsdos(2, 0x4000, 0, 0);
  cut_header.resize(100);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint16_t kind;
  };
  const Case cases[] = {
      {"standard DSK", real_dsk, File_Kind_DSK},
      {"extended DSK header, 166 bytes", Bytes("EXTENDED CPC DSK File", 166), File_Kind_DSK},
      {"165 bytes starting MV - CPC", Bytes("MV - CPC", 165), File_Kind_Unknown},
      {"DSK signature one byte in", shifted, File_Kind_Unknown},
      {"CPR that is also a RIFF", Wav_Riff("AMS!"), File_Kind_CPR},
      {"CPR, other case", Wav_Riff("Ams!"), File_Kind_CPR},
      {"WAV", Wav_Riff("WAVE"), File_Kind_WAV},
      {"CDT", testsupport::Read_File(cdt), File_Kind_CDT},
      {"SNA", testsupport::Read_File(sna), File_Kind_SNA},
      {"SNA version 4", sna_v4, File_Kind_Unknown},
      {"AMSDOS binary", Amsdos(2, 0x4000, 16, 16), File_Kind_AMSDOS_Binary},
      {"AMSDOS BASIC file", Amsdos(0, 0x170, 16, 16), File_Kind_Unknown},
      {"AMSDOS bad checksum", Amsdos(2, 0x4000, 16, 16, false), File_Kind_Unknown},
      {"AMSDOS header cut to 100 bytes", cut_header, File_Kind_Unknown},
      {"empty", {}, File_Kind_Unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Core_Disk_Check_File(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.kind) << c.name;
  }
  // A null pointer with a nonzero size must still come back as unknown.
  EXPECT_EQ(Core_Disk_Check_File(nullptr, 1000), File_Kind_Unknown);
  // The version-2 snapshot with the chunk tag gives 2. Version 3 gives 1.
  EXPECT_EQ(Core_File_Check_SNA(sna_v2.data(), static_cast<uint32_t>(sna_v2.size())), 2);
  sna_v2[16] = 3;
  EXPECT_EQ(Core_File_Check_SNA(sna_v2.data(), static_cast<uint32_t>(sna_v2.size())), 1) << "the chunk counts in version 2 only";
}

TEST_F(DiskFile, LoadEjectAndTheDriveValues) {
  CPC_REQUIRE_TESTDATA(path, "media/moody.dsk");
  const std::vector<uint8_t> file = testsupport::Read_File(path);
  DiskLoadRequest* request = New_Request(1, file, "MOODY.DSK");
  request->Write_Protected = 1;
  DiskInfo info;
  // The request's write-protect flag must survive into the returned info.
  ASSERT_EQ(Core_Disk_Load_DSK_File(request, &info), 1);
  EXPECT_EQ(info.Drive, 1u);
  EXPECT_NE(info.Image, file.data()) << "the core keeps its own copy";
  EXPECT_EQ(0, std::memcmp(info.Image, file.data(), file.size()));
  EXPECT_EQ(info.Write_Protected, 1);
  // File_Name holds UTF-16, and index 4 of "MOODY.DSK" is 'Y'.
  EXPECT_EQ(info.File_Name[4], u'Y');
  EXPECT_EQ(Core_Disk_Get_FDC_State(1), Drive_State_Idle_Off);
  // Drive 2 is outside the drives the core answers for, so its state reads 0.
  EXPECT_EQ(Core_Disk_Get_FDC_State(2), 0);
  // Setters: flag first, drive second (the write state takes the drive first).
  Core_Disk_Set_Write_Protection(0, 1);
  Core_Disk_Read_Side_B(1, 1);
  Core_Disk_Backup(1, 1);
  Core_Disk_Set_Write_State(1, 1);
  Core_Disk_Set_Write_State(2, 1);
  Core_Disk_Get_Disk_Info(1, &info);
  EXPECT_EQ(info.Write_Protected, 0);
  EXPECT_EQ(info.Side_B, 1);
  EXPECT_EQ(info.Backup, 1);
  EXPECT_EQ(info.Written, 1);
  EXPECT_TRUE(Core_Disk_Get_Write_State(1));
  // Drive 0 was never marked written, and drive 7 is out of range, so both read false.
  EXPECT_FALSE(Core_Disk_Get_Write_State(0));
  EXPECT_FALSE(Core_Disk_Get_Write_State(7));
  // Drive 2 leaves the record untouched.
  DiskInfo untouched;
  // Filling the record with 0x5C makes any write by Get_Disk_Info show up against the copy.
  std::memset(&untouched, 0x5C, sizeof untouched);
  DiskInfo copy = untouched;
  Core_Disk_Get_Disk_Info(2, &untouched);
  EXPECT_EQ(0, std::memcmp(&copy, &untouched, sizeof copy));
  // A new load restarts the flags.
  ASSERT_EQ(Core_Disk_Load_DSK_File(New_Request(1, file), &info), 1);
  EXPECT_EQ(info.Side_B + info.Backup + info.Written + info.Write_Protected, 0);
  // Eject: image freed, raw tracks cleared, name kept.
  Core_Disk_Eject(1);
  EXPECT_EQ(Disk_Geometry.Drive_Image[1], nullptr);
  // The disk-image allocation counter back at zero shows the core freed its own copy.
  EXPECT_EQ(Alloc_Block_Counters[Alloc_Tag_Disk_Image], 0);
  const uint8_t* block = Disk_Drive_Block(1);
  // Samples every 97th byte of the drive's raw track block; any nonzero sample fails.
  for (uint32_t i = 0; i < Disk_Drive_Bytes; i += 97) ASSERT_EQ(block[i], 0) << i;
  Core_Disk_Get_Disk_Info(1, &info);
  EXPECT_EQ(info.Tracks, 0);
  EXPECT_EQ(info.Image, nullptr);
  Core_Disk_Eject(5);  // ignored
  DiskInfo refused;
  // Requests for drive 2 are refused by both load and blank creation.
  EXPECT_EQ(Core_Disk_Load_DSK_File(New_Request(2, file), &refused), 0);
  EXPECT_FALSE(Core_Disk_Create_Blank(New_Request(2, file), &refused));
}

TEST_F(DiskFile, LongNameKeepsItsFirst500Characters) {
  CPC_REQUIRE_TESTDATA(path, "media/moody.dsk");
  const std::vector<uint8_t> file = testsupport::Read_File(path);
  DiskLoadRequest* request = New_Request(0, file);
  // Writes 1000 letters cycling a..z. The '#' fill of info.File_Name shows where the copy stopped.
  for (int i = 0; i < 1000; ++i) request->File_Name[i] = static_cast<char16_t>(u'a' + i % 26);
  DiskInfo info;
  for (char16_t& c : info.File_Name) c = u'#';
  ASSERT_EQ(Core_Disk_Load_DSK_File(request, &info), 1);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(info.File_Name[i], static_cast<char16_t>(u'a' + i % 26)) << i;
  for (int i = 500; i < 1000; ++i) ASSERT_EQ(info.File_Name[i], u'#') << i;
  // The drive's stored name ends with a terminator at index 500.
  EXPECT_EQ(Disk_Geometry.Drive_File_Name[0][500], 0);
}

TEST_F(DiskFile, BinaryFiles) {
  struct Case {
    const char* name;
    uint32_t address, length;
    bool ok;
  };
  // A raw load must end at or below 0xFFFE. 0xC000 + 0x3FFF - 1 = 0xFFFE passes. Length 0x4000
  // would reach 0xFFFF, so it is refused and RAM stays zero.
  const Case raw_cases[] = {{"ends at 0xFFFE", 0xC000, 0x3FFF, true}, {"would reach 0xFFFF", 0xC000, 0x4000, false},
                            {"at 0", 0, 100, true}};
  for (const Case& c : raw_cases) {
    std::vector<uint8_t> bytes(c.length, 0xA5);
    std::memset(EmulatedMemory.Base_RAM, 0, sizeof EmulatedMemory.Base_RAM);
    EXPECT_EQ(Core_File_Load_BIN(bytes.data(), c.length, static_cast<uint16_t>(c.address)), c.ok) << c.name;
    EXPECT_EQ(EmulatedMemory.Base_RAM[c.address], c.ok ? 0xA5 : 0) << c.name;
  }
  // AMSDOS binaries: the header decides where and how much; never more than the file holds.
  std::vector<uint8_t> bin = Amsdos(2, 0x4000, 0x20, 0x10);
  BinaryFileInfo info;
  ASSERT_TRUE(Core_File_Binary_Get_Info(bin.data(), static_cast<uint32_t>(bin.size()), &info));
  // The name is the header's 11 bytes padded with spaces to 16.
  EXPECT_EQ(0, std::memcmp(info.Name, "PROG    BIN     ", 16));
  EXPECT_EQ(info.Load_Address, 0x4000);
  EXPECT_EQ(info.Length, 0x20);
  EXPECT_EQ(info.Length_Again, 0x20);
  EXPECT_EQ(info.Entry_Address, 0x1234);
  std::memset(EmulatedMemory.Base_RAM, 0, sizeof EmulatedMemory.Base_RAM);
  ASSERT_TRUE(Core_File_Load_BIN_AMSDOS(bin.data(), static_cast<uint32_t>(bin.size())));
  EXPECT_EQ(0, std::memcmp(EmulatedMemory.Base_RAM + 0x4000, bin.data() + 128, 0x10));
  EXPECT_EQ(EmulatedMemory.Base_RAM[0x4010], 0) << "only what the file holds";
  // Loading 0x20 bytes at 0xFFF0 would run past 0xFFFF, so the load is refused.
  const std::vector<uint8_t> too_high = Amsdos(2, 0xFFF0, 0x20, 0x20);
  EXPECT_FALSE(Core_File_Load_BIN_AMSDOS(too_high.data(), static_cast<uint32_t>(too_high.size())));
  const std::vector<uint8_t> bad = Amsdos(2, 0x4000, 0x20, 0x20, false);
  EXPECT_FALSE(Core_File_Binary_Get_Info(bad.data(), static_cast<uint32_t>(bad.size()), &info));
  // A failed header read clears info, so the earlier 0x4000 load address is gone.
  EXPECT_EQ(info.Load_Address, 0) << "cleared";
  // 60 bytes is less than the 128-byte header.
  EXPECT_FALSE(Core_File_Load_BIN_AMSDOS(bin.data(), 60)) << "header cut short";
  Drain_Console();
}
