// The tape image writers: CDT rendered into a WAV image, a recording turned into a CDT,
// and a recorded tape written back to its file by name, with backups, through a
// temporary file, never losing the recording when the write cannot be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/base/alloc.h"
#include "app/config/settings.h"
#include "app/media/media.h"
#include "app/media/sniff.h"
#include "app/media/tape_writers.h"
#include "app/tape_codec/cdt_parse.h"
#include "app/tape_codec/wav_decode.h"
#include "core/Core.h"
#include "tests/app/app_fixture.h"
#include "tests/app/wav_file.h"
#include "tests/core/media/tape_signal.h"
#include "tests/support/testdata.h"
#include "tests/tools/real_files.h"

namespace {

using apptest::App_Test;
using apptest::Write_Bytes;

// Little-endian 32-bit read. The top byte is widened first so shifting it by 24 stays unsigned.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// An 8-bit mono 44,100 Hz WAV around the samples.
std::vector<uint8_t> Wav_Of(const std::vector<uint8_t>& samples) { return apptest::Wav_8_Bit_Mono(samples); }

// The records the firmware writes for a small file, and their samples.
struct Recording {
  std::vector<std::vector<uint8_t>> records;
  std::vector<uint8_t> samples;
};

// The signal is 400 of silence, then the header and data records, then 2000 of silence, so both
// records sit between quiet stretches.
Recording Record_File(const std::string& name, const std::vector<uint8_t>& data) {
  Recording r;
  tapetest::Signal s;
  s.Silence(400);
  tapetest::HeaderFields h;
  h.name = name;
  h.data_length = static_cast<uint16_t>(data.size());
  h.logical_length = static_cast<uint16_t>(data.size());
  // Both lengths equal the data size, so a small file takes one header record and one data record.
  r.records.push_back(tapetest::Record_Bytes(0x2C, tapetest::Header_Payload(h)));
  r.records.push_back(tapetest::Record_Bytes(0x16, data));
  for (const auto& rec : r.records) s.Record(rec);
  s.Silence(2000);
  r.samples = s.samples;
  return r;
}

class TapeWriters : public App_Test {
 protected:
  // Tape_Save_Pending is global. Clearing it before and after each test stops one test's pending
  // recording from changing another's save or load.
  void SetUp() override {
    App_Test::SetUp();
    Tape_Save_Pending = 0;
  }
  void TearDown() override {
    Core_Tape_Eject();
    Tape_Save_Pending = 0;
    File_Free_Recording_Buffers();
    // After the eject and the frees no category may still hold blocks, which catches buffers kept
    // by a writer or a refused conversion.
    for (MemCategory c : {0, 2, 3, 4, 5, 6, 7}) EXPECT_EQ(Mem_Category_Count(c), 0) << "category " << c;
    App_Test::TearDown();
  }
  // Puts a tape holding these samples in the deck, as its image.
  void Deck_Holds(const std::vector<uint8_t>& samples) {
    // The bytes are kept in deck_wav_ for the fixture's lifetime, and tests compare written WAVs
    // against them.
    deck_wav_ = Wav_Of(samples);
    // Static, so they outlive this call. They are reset on each call so no field carries over from
    // an earlier load.
    static TapeLoadRequest request;
    static TapeInfo info;
    request = TapeLoadRequest{};
    request.File_Bytes = deck_wav_.data();
    request.File_Size = static_cast<uint32_t>(deck_wav_.size());
    ASSERT_TRUE(Core_Tape_Load_WAV_File(&request, &info));
  }
  std::vector<uint8_t> deck_wav_;
};

// The 0x11 blocks' data of a CDT file, in order.
std::vector<std::vector<uint8_t>> Turbo_Data(const std::vector<uint8_t>& cdt) {
  std::vector<std::vector<uint8_t>> out;
  auto blocks = std::make_unique<Cdt_Block_Table>();
  uint16_t count = 0;
  // In analyser mode the parser copies each block into blocks->Blocks. The table is freed below,
  // once the wanted data is copied out.
  if (cdt.size() < 10 ||
      Tools_Tape_Parse_CDT(cdt.data() + 10, static_cast<uint32_t>(cdt.size() - 10), Cdt_Parse_Analyser, &count,
                           *blocks) != 1) {
    return out;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const Tools_Tape_Buffer& b = blocks->Blocks[i];
    // Only turbo blocks count, and their data starts after the 19-byte fixed part.
    if (b.Data[0] == 0x11) out.emplace_back(b.Data + 19, b.Data + b.Size);
  }
  Tools_Tape_Free_CDT_Block_Table(*blocks);
  return out;
}

TEST_F(TapeWriters, ConversionWritesTheWavHeaderAndLeavesTheToolsTableAlone) {
  CPC_REQUIRE_TESTDATA(path, "media/kfguns.cdt");
  const std::vector<uint8_t> cdt = testsupport::Read_File(path);
  // The CDT analyser's table holds a parse of its own.
  uint16_t count = 0;
  // A pause block and a 0x12 block are parsed into the global CdtBlockTable. Their data pointers
  // are kept to show the conversion leaves that table untouched.
  const uint8_t stream[] = {0x20, 0x10, 0x00, 0x12, 0x10, 0x00, 0x02, 0x00};
  ASSERT_EQ(Tools_Tape_Parse_CDT(stream, sizeof stream, Cdt_Parse_Analyser, &count), 1u);
  const uint8_t* kept[2] = {CdtBlockTable.Blocks[0].Data, CdtBlockTable.Blocks[1].Data};

  Console_Close();
  uint32_t size = 0;
  // Mode 1 allocates the result in category 6, which is freed below with Mem_Free(wav, 6).
  uint8_t* wav = File_Convert_CDT_To_WAV(cdt.data(), static_cast<uint32_t>(cdt.size()), 1, &size);
  ASSERT_NE(wav, nullptr);
  EXPECT_EQ(Mem_Category_Count(6), 1) << "mode 1: the tape save dialog's category";
  uint64_t samples = 0;
  uint32_t o = 10;
  // Walks the blocks after the 10-byte header by their own lengths, adding each block's sample
  // count at 44,100 Hz for a 3,500,000 Hz clock.
  while (o < cdt.size()) {
    bool truncated = false;
    const uint32_t length = Tools_Tape_CDT_Block_Length(cdt.data() + o, static_cast<uint32_t>(cdt.size() - o), &truncated);
    ASSERT_GT(length, 0u);
    samples += Tools_Tape_CDT_Block_WAV_Length(cdt.data() + o, length, 44100, 3500000);
    o += length;
  }
  // One byte per sample in 8-bit mono, after the 44-byte header.
  ASSERT_EQ(size, 44 + samples);
  const uint8_t* h = wav;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h), 4), "RIFF");
  // The RIFF size counts everything after its first 8 bytes: 36 header bytes plus the samples.
  EXPECT_EQ(U32(h + 4), samples + 36);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 8), 8), "WAVEfmt ");
  EXPECT_EQ(U32(h + 16), 16u);
  EXPECT_EQ(h[20] | (h[21] << 8), 1);  // PCM
  EXPECT_EQ(h[22] | (h[23] << 8), 1);  // mono
  EXPECT_EQ(U32(h + 24), 44100u);
  EXPECT_EQ(U32(h + 28), 44100u);
  // A block align of 1 and 8 bits per sample match the one-byte-per-sample layout.
  EXPECT_EQ(h[32] | (h[33] << 8), 1);
  EXPECT_EQ(h[34] | (h[35] << 8), 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 36), 4), "data");
  EXPECT_EQ(U32(h + 40), samples);
  Mem_Free(wav, 6);

  EXPECT_EQ(CdtBlockTable.Count, 2);
  EXPECT_EQ(CdtBlockTable.Blocks[0].Data, kept[0]);
  EXPECT_EQ(CdtBlockTable.Blocks[1].Data, kept[1]);
  // The analyser's two blocks are still the only allocations in category 2, and category 7 holds
  // none.
  EXPECT_EQ(Mem_Category_Count(2), 2);
  EXPECT_EQ(Mem_Category_Count(7), 0);
  Tools_Tape_Free_CDT_Block_Table();

  // Refusals: no signature, an unknown block.
  std::vector<uint8_t> bad = cdt;
  // Byte 7 is the signature's last byte (0x1A), so zeroing it leaves the image unrecognised.
  bad[7] = 0;
  EXPECT_EQ(File_Convert_CDT_To_WAV(bad.data(), static_cast<uint32_t>(bad.size()), 0, &size), nullptr);
  // These are the same ten header bytes checked in the save dialog tests, then a three-byte pause
  // block, then block ID 0x31, which the converter refuses.
  bad = {0x5A, 0x58, 0x54, 0x61, 0x70, 0x65, 0x21, 0x1A, 0x01, 0x14, 0x20, 0x00, 0x00, 0x31};
  EXPECT_EQ(File_Convert_CDT_To_WAV(bad.data(), static_cast<uint32_t>(bad.size()), 0, &size), nullptr);
  // A refusal leaves the size output at 0.
  EXPECT_EQ(size, 0u);
}

TEST_F(TapeWriters, ARecordingBecomesTurboBlocksOfItsFiles) {
  auto segments = std::make_unique<Tape_Segment_Table>();
  const Recording file = Record_File("ONE", {1, 2, 3});
  // A data record with no header before it.
  const std::vector<uint8_t> stray = {0x16, 9, 9};
  tapetest::HeaderFields lonely_fields;
  lonely_fields.name = "ALONE";
  const std::vector<uint8_t> lonely = tapetest::Record_Bytes(0x2C, tapetest::Header_Payload(lonely_fields));
  // A data record with no header before it writes nothing; a header with no record after
  // it is written alone.
  const std::vector<std::vector<uint8_t>> records = {stray, file.records[0], file.records[1], lonely};
  for (uint32_t i = 0; i < records.size(); ++i) {
    ASSERT_TRUE(Tools_Tape_Store_Record(*segments, i, records[i].data(), static_cast<uint32_t>(records[i].size())));
  }
  TurboBlockTimings timings = Tools_Tape_Timings_2000_Baud;
  // Used_Bits is set to 4, yet the block checked below still holds 8, since the converter writes
  // whole last bytes.
  timings.Used_Bits = 4;
  ASSERT_EQ(File_Convert_Recording_To_CDT(timings, *segments), 1);
  // Three blocks, each 19 fixed bytes plus 259 record bytes, after the 13 starting bytes. The
  // stray record adds nothing.
  const uint32_t expected_size = 13 + (19 + 259) * 3;
  ASSERT_EQ(Tape_CDT_Save_Size, expected_size);
  const std::vector<uint8_t> cdt(Tape_CDT_Save_Buffer, Tape_CDT_Save_Buffer + Tape_CDT_Save_Size);
  EXPECT_EQ(std::vector<uint8_t>(cdt.begin(), cdt.begin() + 13),
            (std::vector<uint8_t>{0x5A, 0x58, 0x54, 0x61, 0x70, 0x65, 0x21, 0x1A, 0x01, 0x14, 0x20, 0x88, 0x13}));
  const std::vector<std::vector<uint8_t>> written = Turbo_Data(cdt);
  EXPECT_EQ(written, (std::vector<std::vector<uint8_t>>{file.records[0], file.records[1], lonely}));
  // Every block: the timings given, a pause of 3,000 ms, every bit of the last byte.
  const uint8_t* b = cdt.data() + 13;
  EXPECT_EQ(b[0], 0x11);
  // The pilot pulse and pilot count are the 2000-baud values the timings were copied from.
  EXPECT_EQ(b[1] | (b[2] << 8), 1154);
  EXPECT_EQ(b[11] | (b[12] << 8), 4096);
  EXPECT_EQ(b[13], 8);
  EXPECT_EQ(b[14] | (b[15] << 8), 3000);
  Tools_Tape_Free_Segment_Tables(*segments, TapeFileTable);
}

// Result is what File_Save_Tape_Image must return: 1 when written, 0 when refused or failed.
struct Save_Row {
  const char* Name;
  const char* File_Tape;  // below the test's folder
  uint8_t Backup;
  int Result;
  const char* Written;  // the file that must appear, or null
  const char* Log;      // a text the console must show
};

TEST_F(TapeWriters, TheRecordingGoesBackToItsFileByItsName) {
  const Recording file = Record_File("SAVED", {5, 6, 7, 8});
  const Save_Row rows[] = {
      {"wav in small letters", "jeu.wav", 0, 1, "jeu.wav", nullptr},
      {"cdt", "JEU.CDT", 0, 1, "JEU.CDT", nullptr},
      {"cdt with backup", "jeu.cdt", 1, 1, "jeu.Backup.cdt", nullptr},
      {"wav with backup, a dot in the folder", "v1.2/jeu.wav", 1, 1, "v1.2/jeu.Backup.wav", nullptr},
      {"another extension", "jeu.tap", 0, 0, nullptr, ">> Enregistrement cassette non sauvegardé"},
      {"no extension", "jeu", 0, 0, nullptr, ">> Enregistrement cassette non sauvegardé"},
      {"a folder that does not exist", "absent/jeu.wav", 0, 0, nullptr, ">> Erreur d'écriture du fichier WAV..."},
      {"a cdt in a folder that does not exist", "absent/jeu.cdt", 0, 0, nullptr,
       ">> Erreur d'écriture du fichier CDT..."},
  };
  // Every row saves the same deck image; only the target name and the backup flag change.
  Deck_Holds(file.samples);
  // A folder with a dot in its name shows that the backup's dot is looked for in the file name
  // only.
  std::filesystem::create_directories(root_ / "v1.2");
  for (const Save_Row& row : rows) {
    SCOPED_TRACE(row.Name);
    Clear_Log();
    Setting_File_Tape = (root_ / row.File_Tape).string();
    Setting_Backup_Tape = row.Backup;
    // Each row starts with a recording pending, and a successful save clears it.
    Tape_Save_Pending = 1;
    EXPECT_EQ(File_Save_Tape_Image(), row.Result);
    EXPECT_EQ(Tape_Save_Pending, row.Result == 1 ? 0u : 1u) << "a recording not written stays pending";
    if (row.Log != nullptr) {
      EXPECT_NE(Log().find(row.Log), std::string::npos) << Log();
    }
    if (row.Written == nullptr) continue;
    const std::vector<uint8_t> bytes = testsupport::Read_File(root_ / row.Written);
    if (std::string(row.Written).find(".wav") != std::string::npos) {
      // A WAV target receives the deck's image byte for byte.
      EXPECT_EQ(bytes, deck_wav_) << "the deck's image, whole";
    } else {
      // The records read back from the recording, with the trailer the firmware writes.
      std::vector<std::vector<uint8_t>> expected = file.records;
      for (auto& r : expected) r.insert(r.end(), 4, 0xFF);
      EXPECT_EQ(Turbo_Data(bytes), expected);
    }
    // Removed so the next row starts without it.
    std::filesystem::remove(root_ / row.Written);
  }
  // With backup on, jeu.cdt itself is never created. Only jeu.Backup.cdt is written, and it was
  // removed above.
  EXPECT_FALSE(std::filesystem::exists(root_ / "jeu.cdt")) << "a backup leaves the tape's own file alone";
  // Any path containing ".jeu." counts as a temporary left behind by a write.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
    EXPECT_EQ(entry.path().string().find(".jeu."), std::string::npos) << "temporary left: " << entry.path();
  }
  // Nothing pending: nothing written.
  Setting_File_Tape = (root_ / "rien.wav").string();
  Setting_Backup_Tape = 0;
  Tape_Save_Pending = 0;
  // With nothing pending the save returns 1 and writes no file.
  EXPECT_EQ(File_Save_Tape_Image(), 1);
  EXPECT_FALSE(std::filesystem::exists(root_ / "rien.wav"));
}

TEST_F(TapeWriters, ACdtIsNotWrittenFromARecordingWithNothingReadable) {
  // 5000 zero samples hold no readable block, so no CDT can be made from them.
  Deck_Holds(std::vector<uint8_t>(5000, 0));
  const auto target = root_ / "jeu.cdt";
  Write_Bytes(target, {1, 2, 3});
  Setting_File_Tape = target.string();
  Setting_Backup_Tape = 0;
  Tape_Save_Pending = 1;
  EXPECT_EQ(File_Save_Tape_Image(), 0);
  EXPECT_EQ(Tape_Save_Pending, 1u);
  // The existing target keeps its three bytes, because a failed conversion never replaces it.
  EXPECT_EQ(testsupport::Read_File(target), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_NE(Log().find("aucun bloc lisible"), std::string::npos);
}

TEST_F(TapeWriters, TheBackupNameIsCutAtTheFileNamesLastDot) {
  const struct {
    const char* File_Tape;
    const char* Target;
  } rows[] = {
      {"/k7/jeu.cdt", "/k7/jeu.Backup.cdt"},
      {"/k7/jeu.v2.wav", "/k7/jeu.v2.Backup.wav"},
      {"/k7.d/jeu", "/k7.d/jeu.Backup."},
  };
  for (const auto& row : rows) {
    // .Backup goes before the file name's last dot, so jeu.v2.wav gives jeu.v2.Backup.wav. A name
    // with no dot, such as jeu, ends in ".Backup." even though its folder k7.d has a dot.
    EXPECT_EQ(File_Tape_Target(row.File_Tape, true).string(), row.Target);
    // Without backup, the target is the setting's path unchanged.
    EXPECT_EQ(File_Tape_Target(row.File_Tape, false).string(), row.File_Tape);
  }
}

TEST_F(TapeWriters, ARecordingThatCannotBeWrittenKeepsTheDeckUnlessTheUserLetsItGo) {
  const Recording file = Record_File("KEEP", {1});
  Deck_Holds(file.samples);
  // The folder "absent" is never created, so saving to this path fails and the recording stays
  // pending.
  Setting_File_Tape = (root_ / "absent" / "jeu.wav").string();
  Setting_Backup_Tape = 0;
  Tape_Save_Pending = 1;
  // Another tape: the user keeps the recording; the deck is left as it was.
  const auto other = root_ / "autre.wav";
  Write_Bytes(other, Wav_Of(std::vector<uint8_t>(1000, 0x58)));
  // Answering No keeps the recording: the load returns 0 and the deck still holds the recorded
  // image.
  host::headless::Answer_Boxes({host::Box_Result::No});
  EXPECT_EQ(File_Load_Tape(other), 0);
  TapeInfo info{};
  Core_Tape_Info(&info);
  EXPECT_EQ(info.Image_Size, deck_wav_.size());
  EXPECT_EQ(Tape_Save_Pending, 1u);
  ASSERT_EQ(Box_Texts().size(), 1u);
  EXPECT_NE(Box_Texts()[0].find("n'a pas pu être écrit"), std::string::npos);
  // The user lets it go: the other tape comes in.
  host::headless::Answer_Boxes({host::Box_Result::Yes});
  EXPECT_EQ(File_Load_Tape(other), 1);
  Core_Tape_Info(&info);
  // The other tape's image is 44 header bytes plus its 1000 samples.
  EXPECT_EQ(info.Image_Size, 44u + 1000u);
  EXPECT_EQ(Tape_Save_Pending, 0u);
  EXPECT_NE(Log().find(">> Enregistrement cassette abandonné"), std::string::npos);
  // Nothing pending: no question.
  EXPECT_EQ(File_Release_Recorded_Tape(), 1);
  EXPECT_EQ(Box_Texts().size(), 2u);
}

}  // namespace

namespace {
// Its own suite name for real-file cases, sharing the TapeWriters setup and leak checks.
class RealFileLimitsTapeWriter : public TapeWriters {};
}  // namespace

// A recording kept in a WAV with chunks around its samples: the CDT is read from the data
// chunk, not from a "data" word in a LIST chunk's text nor from the chunk after it.
TEST_F(RealFileLimitsTapeWriter, TheCdtIsReadFromTheDataChunkWhateverSurroundsIt) {
  const Recording file = Record_File("LISTE", {1, 2, 3, 4});
  // A LIST body whose text contains the word "data" and a length after it, which must not be taken
  // for the data chunk.
  realfiles::Bytes note = {'I', 'C', 'M', 'T', 'd', 'a', 't', 'a', 8, 0, 0, 0, 'n', 'o', 't', 'e', 's'};
  // The samples sit in the real data chunk between two LIST chunks, so reading must take that
  // chunk's bytes and nothing from either side.
  deck_wav_ = realfiles::Riff({{"fmt ", realfiles::Fmt_Body(1, 8, 44100)},
                               {"LIST", note},
                               {"data", file.samples},
                               {"LIST", realfiles::List_Body(33)}});
  // Loads the deck directly rather than through Deck_Holds, which would wrap the samples in a
  // plain WAV.
  static TapeLoadRequest request;
  static TapeInfo info;
  request = TapeLoadRequest{};
  request.File_Bytes = deck_wav_.data();
  request.File_Size = static_cast<uint32_t>(deck_wav_.size());
  ASSERT_TRUE(Core_Tape_Load_WAV_File(&request, &info));
  Setting_File_Tape = (root_ / "liste.cdt").string();
  Setting_Backup_Tape = 0;
  Tape_Save_Pending = 1;
  ASSERT_EQ(File_Save_Tape_Image(), 1) << Log();
  std::vector<std::vector<uint8_t>> expected = file.records;
  // When read back, each record ends with the four 0xFF bytes the firmware writes after it.
  for (auto& r : expected) r.insert(r.end(), 4, 0xFF);
  EXPECT_EQ(Turbo_Data(testsupport::Read_File(root_ / "liste.cdt")), expected);
}
