// With nobody to ask, a recording the tools cannot keep ends the run with a line naming
// it and a non-zero exit: cpc-csl, whose tape file cannot be written, and cpc-run, which
// writes no tape. The recording comes from a snapshot taken with REC engaged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Core.h"
#include "tests/app/wav_file.h"
#include "tests/core/machine/disk_machine_fixture.h"
#include "tests/support/patience.h"
#include "tests/tools/cpc_run_fixture.h"

namespace {

namespace fs = std::filesystem;
using cpcruntest::Data;
using cpcruntest::RunResult;
using cpcruntest::Scratch;

// The snapshot's tape is named by the path of its file, which the program takes as the
// tape's file. A 6128 at BASIC's prompt, the tape `path` in the deck with REC and PLAY down.
std::vector<uint8_t> Recording_Snapshot(const std::vector<uint8_t>& wav, const std::string& path) {
  // Each failure returns an empty vector, which the test's ASSERT_FALSE turns into a failure
  // before either tool runs.
  if (!diskmachine::Boot_6128_With_Amsdos()) return {};
  // Static so they outlive the call; reset on every call so a shorter name leaves none of an
  // earlier one behind.
  static TapeLoadRequest request;
  static TapeInfo info;
  request = TapeLoadRequest{};
  // At most 999 characters are copied, so the byte after the name stays the zero the reset left.
  for (size_t i = 0; i < path.size() && i + 1 < 1000; ++i) request.File_Name[i] = static_cast<unsigned char>(path[i]);
  request.File_Bytes = wav.data();
  request.File_Size = static_cast<uint32_t>(wav.size());
  if (!Core_Tape_Load_WAV_File(&request, &info)) return {};
  Core_Tape_REC_ON();
  Core_Tape_Init_PLAY(0);
  Core_Tape_PLAY_ON();
  // The first call, with no buffer, gives the size; if the second call writes a different count,
  // the result is cleared.
  std::vector<uint8_t> sna(Core_File_Write_SNA(nullptr, 0));
  if (Core_File_Write_SNA(sna.data(), static_cast<uint32_t>(sna.size())) != sna.size()) sna.clear();
  // The snapshot is taken before STOP and Eject, so it holds the tape with REC and PLAY still
  // down.
  Core_Tape_STOP();
  Core_Tape_Eject();
  return sna;
}

TEST(TapeKeptAtExitTools, ARecordingTheToolCannotKeepEndsTheRunWithALineAndCode2) {
  CPC_REQUIRE_TESTDATA(os_rom, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic_rom, "roms/basic11_en.rom");
  CPC_REQUIRE_TESTDATA(cartridge, diskmachine::Cartridge_File);
  Scratch scratch;
  // 44100 bytes of 0x80, the middle level of 8-bit unsigned samples, make a silent tape; these
  // bytes are what the read-only file must still hold at the end.
  const std::vector<uint8_t> wav = apptest::Wav_8_Bit_Mono(std::vector<uint8_t>(44100, 0x80));
  const fs::path root = scratch.Path("root");
  // The tape lives in the root cpc-csl uses, and its path is the one the snapshot names and
  // FILE_TAPE points to.
  const fs::path tape = root / "bande.wav";
  const std::vector<uint8_t> sna = Recording_Snapshot(wav, tape.string());
  ASSERT_FALSE(sna.empty());
  const std::string amsdos = scratch.Write("amsdos.rom", diskmachine::Amsdos_From_Cartridge());

  {
    SCOPED_TRACE("cpc-run");
    const std::string snapshot = scratch.Write("rec.sna", sna);
    const RunResult r = cpcruntest::Run_Tool({"--model", "6128", "--lower", Data("roms/os6128_en.rom"), "--upper",
                                              "0=" + Data("roms/basic11_en.rom"), "--upper", "7=" + amsdos, "--sna",
                                              snapshot, "--frames", "50"});
    EXPECT_EQ(r.Exit_Code, 2) << r.Output;
    EXPECT_NE(r.Output.find(tape.string() + ": the recording on the tape is not written back"), std::string::npos)
        << r.Output;
  }
#ifdef CPC_CSL_PATH
  {
    SCOPED_TRACE("cpc-csl: the tape's file is read-only");
    fs::create_directories(root / "SNA");
    fs::create_directories(root / "CSL");
    std::ofstream(root / "SNA" / "rec.sna", std::ios::binary)
        .write(reinterpret_cast<const char*>(sna.data()), static_cast<std::streamsize>(sna.size()));
    std::ofstream(tape, std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    // Owner read only, so cpc-csl cannot write the recording back to the file.
    fs::permissions(tape, fs::perms::owner_read);
    std::ofstream(root / "Brantlow_Config.txt", std::ios::binary)
        << "COUNTRY=0;\nACTIVE_DRIVE=1;\nLANGUAGE=1;\nCRTC_TYPE=1;\nACTIVE_TIMELAPSE=0;\nROM_SYSTEM="
        << Data("roms/os6128_en.rom") << ";\nROM_BASIC=" << Data("roms/basic11_en.rom") << ";\nROM_AMSDOS=" << amsdos
        << ";\nFILE_TAPE=" << tape.string() << ";\nAUTOLOAD_TAPE=0;\nPROTECTED_TAPE=0;\nBACKUP_TAPE=0;\n";
    // The script only loads the recording snapshot and waits; the run's end is where the tape has
    // to be kept.
    std::ofstream(root / "CSL" / "test.csl") << "csl_version 1.0\nsnapshot_load 'rec.sna'\nwait 200000\n";
    const RunResult r = cpcruntest::Run_Program(
        CPC_CSL_PATH, {"--config-file=" + root.string(), "--timeout=" + std::to_string(120 * testsupport::Patience),
                       (root / "CSL" / "test.csl").string()});
    EXPECT_EQ(r.Exit_Code, 2) << r.Output;
    EXPECT_NE(r.Output.find("Cassette - enregistrement NON écrit, le fichier reste tel quel : " + tape.string()),
              std::string::npos)
        << r.Output;
    EXPECT_NE(r.Output.find("the recording on the tape was not written back"), std::string::npos) << r.Output;
    // Compared with the bytes written before the permission change: nothing was appended or
    // rewritten.
    EXPECT_EQ(testsupport::Read_File(tape), wav) << "the file as it was";
    // Gives write back whatever the checks above found, since EXPECT failures do not return.
    fs::permissions(tape, fs::perms::owner_read | fs::perms::owner_write);
  }
#endif
}

}  // namespace
