// Container signatures and header summaries of CDT, DSK and WAV, and the fixed headers
// written for new CDT and DSK images.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/base/alloc.h"
#include "app/media/sniff.h"
#include "tests/support/testdata.h"

namespace {

// Pads with zero bytes up to size but never shortens a longer text, so a size of 0 keeps the text
// as it is.
std::vector<uint8_t> Bytes(const std::string& text, size_t size = 0) {
  std::vector<uint8_t> b(text.begin(), text.end());
  if (b.size() < size) b.resize(size, 0);
  return b;
}

// The rows show that the signature may start anywhere in the first 80 bytes, and that it must be
// followed by 0x1A. The two version bytes come right after that mark. When the mark is present but
// the versions are cut off, the result is 1 with both versions 0.
TEST(FormatSniff, CdtSignatureTable) {
  struct Case {
    std::vector<uint8_t> bytes;
    int result;
    uint8_t major, minor;
  } cases[] = {
      {Bytes(std::string("ZXTape!\x1A\x01\x14", 10), 64), 1, 1, 20},
      {Bytes(std::string("abcZXTape!\x1A\x01\x0D", 13), 64), 1, 1, 13},     // found at 3: versions at 11, 12
      {Bytes(std::string("ZXTape!\x1B\x01\x14", 10), 64), 0, 0, 0},        // not followed by 0x1A
      {Bytes(std::string("ZXTapX!\x1A\x01\x14", 10), 64), 0, 0, 0},        // no signature
      {Bytes(std::string(80, ' ') + std::string("ZXTape!\x1A\x01\x14", 10)), 0, 0, 0},  // beyond 80 bytes
      {Bytes(std::string("ZXTape!", 7)), 0, 0, 0},                          // cut before the mark
      {Bytes(std::string("ZXTape!\x1A", 8)), 1, 0, 0},                      // versions cut off
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    CdtVersionInfo info;
    // Filling with 0x55 makes the checks below prove that the sniff itself writes Major, Minor and
    // Reserved[0], even on rows it rejects.
    std::memset(&info, 0x55, sizeof info);
    EXPECT_EQ(File_Sniff_CDT(cases[i].bytes.data(), cases[i].bytes.size(), &info), cases[i].result) << "row " << i;
    EXPECT_EQ(info.Major, cases[i].major) << "row " << i;
    EXPECT_EQ(info.Minor, cases[i].minor) << "row " << i;
    EXPECT_EQ(info.Reserved[0], 0) << "row " << i;
  }
}

TEST(FormatSniff, DskSignatureTable) {
  std::vector<uint8_t> standard = Bytes("MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 256);
  standard[48] = 40;
  standard[49] = 1;
  standard[50] = 0x00;
  // The track size is little-endian at offsets 50 and 51, so 0x00 and 0x13 give 0x1300, which is
  // 4864.
  standard[51] = 0x13;
  std::vector<uint8_t> extended = Bytes("EXTENDED CPC DSK File\r\nDisk-Info\r\n", 256);
  extended[48] = 42;
  extended[49] = 2;
  // The extended image has no track size; its 84 size entries start at offset 52.
  for (int i = 0; i < 84; ++i) extended[52 + i] = static_cast<uint8_t>(0x10 + i);
  // The byte after the table is set to 0xEE so Size_Table[84] reading 0 proves that the copy
  // stopped at 84 entries.
  extended[52 + 84] = 0xEE;
  // Unlike the CDT search, the DSK signature is only accepted at offset 0, and a rejection sets
  // Kind to -1.
  std::vector<uint8_t> shifted = Bytes(" MV - CPCEMU Disk-File", 256);

  DskHeaderSummary s;
  ASSERT_EQ(File_Sniff_DSK(standard.data(), standard.size(), &s), 1);
  EXPECT_EQ(s.Kind, 0);
  EXPECT_EQ(s.Tracks, 40);
  EXPECT_EQ(s.Sides, 1);
  EXPECT_EQ(s.Track_Size, 4864);
  ASSERT_EQ(File_Sniff_DSK(extended.data(), extended.size(), &s), 1);
  EXPECT_EQ(s.Kind, 1);
  EXPECT_EQ(s.Track_Size, 0);
  EXPECT_EQ(s.Size_Table[0], 0x10);
  EXPECT_EQ(s.Size_Table[83], 0x10 + 83);
  EXPECT_EQ(s.Size_Table[84], 0);  // 84 entries copied, no more
  EXPECT_EQ(File_Sniff_DSK(shifted.data(), shifted.size(), &s), 0);
  EXPECT_EQ(s.Kind, -1);
  // The geometry sits at offsets 48 to 51, so a 40-byte buffer is rejected even though its
  // signature is whole.
  EXPECT_EQ(File_Sniff_DSK(standard.data(), 40, &s), 0);  // cut before its geometry
}

// Builds a RIFF header whose fmt chunk starts at fmt_at, with the data chunk right after the
// 16-byte fmt body. The buffer holds fmt_at + 48 bytes, and any bytes between offset 12 and fmt_at
// are left zero. The sample rate is 0xAC44, which is 44100.
std::vector<uint8_t> Wav_Header(size_t fmt_at) {
  std::vector<uint8_t> w(fmt_at + 24 + 8 + 16, 0);
  std::memcpy(w.data(), "RIFFxxxxWAVE", 12);
  w[4] = 0x24; w[5] = 0x10; w[6] = 0; w[7] = 0;
  std::memcpy(w.data() + fmt_at, "fmt ", 4);
  uint8_t fmt[20] = {16, 0, 0, 0, 1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x44, 0xAC, 0, 0, 1, 0, 8, 0};
  std::memcpy(w.data() + fmt_at + 4, fmt, 20);
  std::memcpy(w.data() + fmt_at + 24, "data", 4);
  w[fmt_at + 28] = 0x10;
  return w;
}

TEST(FormatSniff, WavHeaderSummary) {
  // The same summary must come out whether the fmt chunk sits at 12 or 8 bytes later.
  for (size_t fmt_at : {12u, 20u}) {
    auto w = Wav_Header(fmt_at);
    WavHeaderSummary info;
    ASSERT_EQ(File_Sniff_WAV(w.data(), w.size(), &info), 1) << fmt_at;
    EXPECT_EQ(info.Riff_Size, 0x1024u);
    EXPECT_EQ(info.Fmt_Size, 16u);
    EXPECT_EQ(info.Format, 1);
    EXPECT_EQ(info.Channels, 1);
    EXPECT_EQ(info.Sample_Rate, 44100u);
    EXPECT_EQ(info.Byte_Rate, 44100u);
    EXPECT_EQ(info.Block_Align, 1);
    EXPECT_EQ(info.Bits, 8);
    EXPECT_EQ(info.Data_Size, 16u);
  }
  // The usual layout gives the summary the bytes of the header itself.
  auto w = Wav_Header(12);
  WavHeaderSummary info;
  File_Sniff_WAV(w.data(), w.size(), &info);
  // With fmt at 12, the summary's bytes 4–7, 16–35 and 40–43 equal the same offsets of the file.
  // These hold the RIFF size, the fmt body and the data size.
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&info);
  EXPECT_EQ(std::memcmp(raw + 4, w.data() + 4, 4), 0);
  EXPECT_EQ(std::memcmp(raw + 16, w.data() + 16, 20), 0);
  EXPECT_EQ(std::memcmp(raw + 40, w.data() + 40, 4), 0);

  auto not_riff = w;
  not_riff[0] = 'X';
  EXPECT_EQ(File_Sniff_WAV(not_riff.data(), not_riff.size(), &info), 0);
  // The fmt chunk at 12 ends at 36, so 30 bytes cut it off and the sniff rejects the header.
  EXPECT_EQ(File_Sniff_WAV(w.data(), 30, &info), 0);  // chunks cut off
}

TEST(FormatSniff, CdtHeaderBuilderBytes) {
  uint8_t out[10];
  // The 10 header bytes written here must sniff back as a CDT with minor version 20.
  File_Write_CDT_Header(out);
  const uint8_t expected[10] = {0x5A, 0x58, 0x54, 0x61, 0x70, 0x65, 0x21, 0x1A, 0x01, 0x14};
  EXPECT_EQ(std::memcmp(out, expected, 10), 0);
  CdtVersionInfo info;
  EXPECT_EQ(File_Sniff_CDT(out, 10, &info), 1);
  EXPECT_EQ(info.Minor, 20);
}

TEST(FormatSniff, DskHeaderBuilderBytes) {
  uint8_t out[256];
  // The arguments are the kind, the tracks, the sides and the size byte. The standard header puts
  // the size byte in the high half of the little-endian track size and zeroes everything from 52
  // to 256.
  File_Write_DSK_Header(out, 0, 40, 1, 0x13);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 34), "MV - CPCEMU Disk-File\r\nDisk-Info\r\n");
  // Bytes 34 to 47 are filled with spaces.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out) + 34, 14), std::string(14, ' '));
  EXPECT_EQ(out[48], 40);
  EXPECT_EQ(out[49], 1);
  EXPECT_EQ(out[50], 0x00);
  EXPECT_EQ(out[51], 0x13);
  for (int i = 52; i < 256; ++i) ASSERT_EQ(out[i], 0) << i;

  // The extended header leaves the track size zero and fills 84 table entries with the size byte.
  // Here that is 42 tracks times 2 sides, and the entry after them stays 0.
  File_Write_DSK_Header(out, 1, 42, 2, 0x13);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 34), "EXTENDED CPC DSK File\r\nDisk-Info\r\n");
  EXPECT_EQ(out[50], 0);
  EXPECT_EQ(out[51], 0);
  for (int i = 52; i < 52 + 84; ++i) ASSERT_EQ(out[i], 0x13) << i;
  EXPECT_EQ(out[52 + 84], 0);
  DskHeaderSummary s;
  ASSERT_EQ(File_Sniff_DSK(out, 256, &s), 1);
  EXPECT_EQ(s.Tracks, 42);
}

// Each row shows the sector ids for one id set. Set 0 starts at 0xC1 and set 1 at 0x41, both in
// the order +1, +6, +2, +7 and so on. An unknown set such as 5 gives zero ids. Only extended
// tracks get a 512-byte length in each entry.
TEST(FormatSniff, TrackHeaderBuilderBytes) {
  struct Case {
    int extended;
    uint8_t id_set;
    uint8_t ids[9];
    uint16_t length;
  } cases[] = {
      {1, 0, {0xC1, 0xC6, 0xC2, 0xC7, 0xC3, 0xC8, 0xC4, 0xC9, 0xC5}, 512},
      {0, 1, {0x41, 0x46, 0x42, 0x47, 0x43, 0x48, 0x44, 0x49, 0x45}, 0},
      {1, 5, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 512},
  };
  for (const Case& c : cases) {
    uint8_t out[256];
    // Prefilling with 0xAA lets the zero checks prove that the builder clears byte 12 and
    // everything after the nine 8-byte entries.
    std::memset(out, 0xAA, sizeof out);
    // The fixed arguments are track 7, side 1, 9 sectors and size 2. They land at offsets 16, 17,
    // 21 and 20, and are repeated in every sector entry.
    File_Write_Track_Header(out, c.extended, c.id_set, 7, 1, 9, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 12), "Track-Info\r\n");
    EXPECT_EQ(out[12], 0);
    EXPECT_EQ(out[16], 7);
    EXPECT_EQ(out[17], 1);
    EXPECT_EQ(out[20], 2);
    EXPECT_EQ(out[21], 9);
    EXPECT_EQ(out[22], 0x4E);
    EXPECT_EQ(out[23], 0xE5);
    for (int i = 0; i < 9; ++i) {
      const uint8_t* e = out + 24 + 8 * i;
      EXPECT_EQ(e[0], 7);
      EXPECT_EQ(e[1], 1);
      EXPECT_EQ(e[2], c.ids[i]) << "sector " << i << " set " << int{c.id_set};
      EXPECT_EQ(e[3], 2);
      EXPECT_EQ(e[4], 0);
      EXPECT_EQ(e[5], 0);
      EXPECT_EQ(e[6] | (e[7] << 8), c.length);
    }
    for (int i = 24 + 72; i < 256; ++i) ASSERT_EQ(out[i], 0) << i;
  }
}

TEST(FormatSniff, RecordingBuffersAreReleasedWithALeakCheck) {
  // The buffers are allocated under categories 5 and 6. Freeing must null both pointers and bring
  // each category's live count back to zero.
  Tape_CDT_Save_Buffer = static_cast<uint8_t*>(Mem_Alloc(100, 5));
  Tape_WAV_Save_Buffer = static_cast<uint8_t*>(Mem_Alloc(100, 6));
  File_Free_Recording_Buffers();
  EXPECT_EQ(Tape_CDT_Save_Buffer, nullptr);
  EXPECT_EQ(Tape_WAV_Save_Buffer, nullptr);
  EXPECT_EQ(Mem_Category_Count(5), 0);
  EXPECT_EQ(Mem_Category_Count(6), 0);
}

// Real images must sniff as their own kind: the CDT as major version 1, and the DSK with at least
// 40 tracks. The CDT's bytes must not pass as a DSK.
TEST(FormatSniff, RealMediaAreRecognised) {
  CPC_REQUIRE_TESTDATA(cdt, "media/kfguns.cdt");
  CPC_REQUIRE_TESTDATA(dsk, "media/kfguns.dsk");
  auto c = testsupport::Read_File(cdt);
  auto d = testsupport::Read_File(dsk);
  CdtVersionInfo v;
  DskHeaderSummary s;
  EXPECT_EQ(File_Sniff_CDT(c.data(), c.size(), &v), 1);
  EXPECT_EQ(v.Major, 1);
  EXPECT_EQ(File_Sniff_DSK(d.data(), d.size(), &s), 1);
  EXPECT_GE(s.Tracks, 40);
  EXPECT_EQ(File_Sniff_DSK(c.data(), c.size(), &s), 0);
}

}  // namespace
