// The rewind ring on a 6128 booting from the test data's ROMs, driven frame by frame as
// the presenting thread drives it: captures, steps back and forth, resuming from an
// earlier capture, the pause, and media loads.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "app/config/settings.h"
#include "app/machine/emu_run.h"
#include "app/machine/rewind.h"
#include "app/media/media.h"
#include "core/Core.h"
#include "host/host.h"
#include "tests/app/app_fixture.h"
#include "tests/support/testdata.h"
#include "tests/support/patience.h"

namespace {

class Rewind : public apptest::App_Test {
 protected:
  void SetUp() override {
    App_Test::SetUp();
    const auto os = testsupport::TestData_Path("roms/os6128_en.rom");
    const auto basic = testsupport::TestData_Path("roms/basic11_en.rom");
    std::vector<uint8_t> os_bytes = testsupport::Read_File(os), basic_bytes = testsupport::Read_File(basic);
    if (os_bytes.size() < 16384 || basic_bytes.size() < 16384) {
      GTEST_SKIP() << "test data missing: " << os.string() << " or " << basic.string();
    }
    Emu_Initialize_Core();
    Core_Load_ROM(os_bytes.data(), basic_bytes.data());
    Core_Hard_Reset();
    Emu_Paused.store(0);
    Setting_Active_Timelapse = 1;
    Setting_Frq_Timelapse = 1;
    ASSERT_EQ(Emu_Timelapse_Alloc_Ring(8), 1);
  }
  void TearDown() override {
    Emu_Paused.store(0);
    Emu_Timelapse_Free_Ring();
    App_Test::TearDown();
  }

  const uint32_t* Front() const { return Core_Param_Out.Frame_Buffer; }
  std::vector<uint8_t> Front_Bytes() const {
    const auto* p = reinterpret_cast<const uint8_t*>(Front());
    return std::vector<uint8_t>(p, p + Core_Param_Out.Frame_Buffer_Size);
  }

  void Tick() {
    uint8_t frame_done = 0;
    uint16_t code = 0;
    Core_Execute_Emulation(&instruction_done_, &frame_done, &code);
    frame_done_ = frame_done;
  }

  // Frames as the presenting thread sees them; the picture each capture takes is kept
  // by slot. The presenting thread takes 20 ms a frame, time enough for the packer to
  // free its buffers; these frames come far faster, so each waits for the packer to be
  // idle, as it would be then (a capture due while every buffer is busy is skipped).
  void Run_Frames(int frames) {
    for (int f = 0; f < frames; ++f) {
      do Tick();
      while (frame_done_ == 0);
      ASSERT_TRUE(Emu_Timelapse_Settle(Packer_Patience_Ms * testsupport::Patience));
      const uint16_t before = Timelapse_Index;
      Emu_Timelapse_Frame();
      if (Timelapse_Index != before) pictures_[Timelapse_Index] = Front_Bytes();
    }
  }
  // The core serves the last request at its next instruction end (milliseconds later in
  // some stretches of the firmware's start-up); then every capture
  // is packed into its slot.
  void Serve() {
    for (int i = 0; i < 4000000 && Core_Internal_Data_Pending(); ++i) Tick();
    ASSERT_TRUE(Emu_Timelapse_Settle(Packer_Patience_Ms * testsupport::Patience));
  }
  // Only a bound for a packer that never finishes: the waits end when it is idle.
  static constexpr uint32_t Packer_Patience_Ms = 120000;
  void Pause() {
    Emu_Paused.store(1);
    Core_Pause_Emulation(1);
    for (int i = 0; i < 10000000 && !Core_Emulation_Paused(); ++i) Tick();
    ASSERT_TRUE(Core_Emulation_Paused());
  }
  void Resume() {
    Emu_Paused.store(0);
    Core_Pause_Emulation(0);
    Emu_Timelapse_Resume();
  }
  std::vector<uint8_t> Image_Now() {
    std::vector<uint8_t> image(Core_Get_Internal_Data_Size());
    Core_Get_Internal_Data(image.data(), static_cast<uint32_t>(image.size()), 0);
    return image;
  }
  std::vector<uint16_t> Views_Of_Steps(int steps, bool back) {
    std::vector<uint16_t> views;
    for (int i = 0; i < steps; ++i) {
      back ? Emu_Timelapse_Step_Back() : Emu_Timelapse_Step_Forward();
      views.push_back(Timelapse_View_Index);
    }
    return views;
  }

  uint8_t instruction_done_ = 0, frame_done_ = 0;
  std::vector<uint8_t> pictures_[8];
};

using Views = std::vector<uint16_t>;

TEST_F(Rewind, TheFirstCaptureIsTakenOnTheFifthFrameIntoSlotOne) {
  Setting_Frq_Timelapse = 5;
  Run_Frames(4);
  Serve();
  EXPECT_EQ(Timelapse_Index, 0);
  for (uint16_t slot = 0; slot < 8; ++slot) EXPECT_FALSE(Timelapse_Slot_Valid(slot)) << slot;
  Run_Frames(1);
  EXPECT_EQ(Timelapse_Index, 1);
  EXPECT_EQ(Timelapse_View_Index, 1);
  EXPECT_FALSE(Timelapse_Slot_Valid(1)) << "valid only once the core has written it";
  Serve();
  EXPECT_TRUE(Timelapse_Slot_Valid(1));
  EXPECT_FALSE(Timelapse_Slot_Valid(0));
  Run_Frames(5);
  EXPECT_EQ(Timelapse_Index, 2);
  // Captures take the size they need, far below the raw image and picture.
  Serve();
  EXPECT_LT(Timelapse_Packed_Bytes(), 2u * (Core_Get_Internal_Data_Size() + Core_Param_Out.Frame_Buffer_Size) / 10);
}

TEST_F(Rewind, StepsStopAtSlotOneUnwrappedAndAtTheNewestCapture) {
  Run_Frames(4);
  Serve();
  Pause();
  EXPECT_EQ(Views_Of_Steps(5, true), (Views{3, 2, 1, 1, 1}));
  EXPECT_DOUBLE_EQ(Timelapse_Seconds_Back(), 3 * 1 / 50.0);
  EXPECT_EQ(Views_Of_Steps(5, false), (Views{2, 3, 4, 4, 4}));
  EXPECT_EQ(Timelapse_Seconds_Back(), 0.0);
}

TEST_F(Rewind, StepsBackStopAtTheOldestSlotOfAWrappedRing) {
  ASSERT_EQ(Emu_Timelapse_Alloc_Ring(4), 1);
  Run_Frames(7);  // slots 1, 2, 3, 0, 1, 2, 3
  Serve();
  EXPECT_EQ(Timelapse_Index, 3);
  EXPECT_EQ(Timelapse_Wrapped, 1u);
  Pause();
  EXPECT_EQ(Views_Of_Steps(5, true), (Views{2, 1, 0, 0, 0}));
  EXPECT_EQ(Views_Of_Steps(4, false), (Views{1, 2, 3, 3}));
}

TEST_F(Rewind, AStepRestoresTheMachineAndThePictureOfItsCapture) {
  Run_Frames(5);
  Serve();
  std::vector<uint8_t> image3, frame3, image4, frame4;
  ASSERT_TRUE(Timelapse_Slot_Content(3, image3, frame3));
  ASSERT_TRUE(Timelapse_Slot_Content(4, image4, frame4));
  EXPECT_EQ(frame3, pictures_[3]) << "the picture finished when the capture was asked";
  EXPECT_NE(image3, image4);
  EXPECT_NE(pictures_[3], pictures_[4]) << "the machine must have moved on between captures";
  Pause();
  Views_Of_Steps(2, true);
  ASSERT_EQ(Timelapse_View_Index, 3);
  EXPECT_EQ(Front_Bytes(), pictures_[3]);
  EXPECT_EQ(Image_Now(), image3);
  // From there the machine runs again exactly as it ran then.
  Resume();
  Run_Frames(1);
  EXPECT_EQ(Front_Bytes(), pictures_[4]);
  Serve();
  std::vector<uint8_t> again, again_frame;
  ASSERT_TRUE(Timelapse_Slot_Content(4, again, again_frame));
  EXPECT_EQ(again, image4);
}

TEST_F(Rewind, ResumingAfterThreeStepsBackOverwritesTheSlotAfterTheOneShown) {
  Run_Frames(6);
  Serve();
  Pause();
  Views_Of_Steps(3, true);
  ASSERT_EQ(Timelapse_View_Index, 3);
  Resume();
  EXPECT_EQ(Timelapse_Index, 3);
  for (uint16_t slot : {4, 5, 6}) EXPECT_FALSE(Timelapse_Slot_Valid(slot)) << "newer than the view: gone";
  EXPECT_TRUE(Timelapse_Slot_Valid(3));
  Run_Frames(1);
  Serve();
  EXPECT_EQ(Timelapse_Index, 4);
  EXPECT_TRUE(Timelapse_Slot_Valid(4));
  EXPECT_FALSE(Timelapse_Slot_Valid(5));
  Pause();
  EXPECT_EQ(Views_Of_Steps(1, false), (Views{4})) << "nothing newer than the new capture";
  EXPECT_EQ(Views_Of_Steps(4, true), (Views{3, 2, 1, 1}));
}

TEST_F(Rewind, NoCaptureIsTakenWhilePaused) {
  Emu_Paused.store(1);
  Run_Frames(6);
  Serve();
  EXPECT_EQ(Timelapse_Index, 0);
  for (uint16_t slot = 0; slot < 8; ++slot) EXPECT_FALSE(Timelapse_Slot_Valid(slot));
  Emu_Paused.store(0);
  Run_Frames(1);
  EXPECT_EQ(Timelapse_Index, 1);
  // Switched off, the ring takes nothing either.
  Setting_Active_Timelapse = 0;
  Run_Frames(3);
  EXPECT_EQ(Timelapse_Index, 1);
}

TEST_F(Rewind, ASlotTheCoreHasNotWrittenIsNeverRestored) {
  Run_Frames(3);
  ASSERT_TRUE(Core_Internal_Data_Pending()) << "the third capture waits for its instruction end";
  ASSERT_TRUE(Emu_Timelapse_Settle(5000 * testsupport::Patience));
  EXPECT_FALSE(Timelapse_Slot_Valid(3));
  const std::vector<uint8_t> machine = Image_Now();
  Emu_Paused.store(1);
  // The view is on the capture not written: forward has nothing to go to.
  EXPECT_EQ(Views_Of_Steps(1, false), (Views{3}));
  EXPECT_EQ(Image_Now(), machine);
  EXPECT_EQ(Views_Of_Steps(1, true), (Views{2}));
  EXPECT_EQ(Views_Of_Steps(1, false), (Views{2})) << "slot 3 is passed over";
}

TEST_F(Rewind, LoadingADiskEmptiesTheRing) {
  CPC_REQUIRE_TESTDATA(dsk, "media/test-cat_standard.dsk");
  Run_Frames(3);
  Serve();
  ASSERT_TRUE(Timelapse_Slot_Valid(2));
  Run_Frames(1);  // a capture on its way when the disk comes
  ASSERT_EQ(File_Load_Disk(0, 1, dsk), 1);
  Serve();
  EXPECT_EQ(Timelapse_Index, 0);
  for (uint16_t slot = 0; slot < 8; ++slot) EXPECT_FALSE(Timelapse_Slot_Valid(slot)) << slot;
  Run_Frames(1);
  EXPECT_EQ(Timelapse_Index, 1) << "the next capture starts the ring again";
  Core_Disk_Eject(0);
}

// Captures are packed in pieces, each shared with the capture before when it has not
// changed: captures of a machine going the same way again take little more than one, and
// every capture of a machine on the move still holds its own picture and image.
TEST_F(Rewind, CapturesShareTheUnchangedPiecesAndEachStillRestoresItsOwn) {
  Run_Frames(20);
  Serve();
  ASSERT_EQ(Emu_Timelapse_Alloc_Ring(8), 1);
  const std::vector<uint8_t> start = Image_Now(), start_picture = Front_Bytes();
  const auto replay = [&] {
    Core_Set_Internal_Data(start.data(), static_cast<uint32_t>(start.size()));
    std::memcpy(const_cast<uint32_t*>(Front()), start_picture.data(), start_picture.size());
    Run_Frames(1);
    Serve();
  };
  replay();
  const uint64_t one = Timelapse_Packed_Bytes();
  ASSERT_GT(one, 0u);
  for (int i = 0; i < 5; ++i) replay();
  EXPECT_EQ(Timelapse_Index, 6);
  EXPECT_LT(Timelapse_Packed_Bytes(), one + one / 10) << "six equal captures, one capture's pieces";
  std::vector<uint8_t> first_image, first_frame, image, frame;
  ASSERT_TRUE(Timelapse_Slot_Content(1, first_image, first_frame));
  for (uint16_t slot = 2; slot <= 6; ++slot) {
    ASSERT_TRUE(Timelapse_Slot_Content(slot, image, frame));
    EXPECT_EQ(image, first_image) << slot;
    EXPECT_EQ(frame, first_frame) << slot;
  }

  // A machine on the move: each capture is the machine as the core wrote it then. The
  // same run is made twice from the same start: once with the ring off, the images asked
  // of the core directly at the same moments, then with the ring on.
  constexpr int Frames = 10;
  std::vector<uint8_t> asked[Frames];
  Setting_Active_Timelapse = 0;
  Core_Set_Internal_Data(start.data(), static_cast<uint32_t>(start.size()));
  std::memcpy(const_cast<uint32_t*>(Front()), start_picture.data(), start_picture.size());
  for (std::vector<uint8_t>& image_then : asked) {
    Run_Frames(1);
    image_then.assign(Core_Get_Internal_Data_Size(), 0);
    Core_Get_Internal_Data(image_then.data(), static_cast<uint32_t>(image_then.size()), 1);
    for (int i = 0; i < 4000000 && Core_Internal_Data_Pending(); ++i) Tick();
  }
  Setting_Active_Timelapse = 1;
  ASSERT_EQ(Emu_Timelapse_Alloc_Ring(8), 1);
  Core_Set_Internal_Data(start.data(), static_cast<uint32_t>(start.size()));
  std::memcpy(const_cast<uint32_t*>(Front()), start_picture.data(), start_picture.size());
  std::vector<uint8_t> images[8];
  for (int f = 0; f < Frames; ++f) {
    Run_Frames(1);
    Serve();
    images[Timelapse_Index] = asked[f];
  }
  int changed = 0;
  for (uint16_t slot = 0; slot < 8; ++slot) {
    ASSERT_TRUE(Timelapse_Slot_Content(slot, image, frame)) << slot;
    EXPECT_EQ(frame, pictures_[slot]) << slot;
    EXPECT_EQ(image, images[slot]) << slot;
    const uint16_t before = static_cast<uint16_t>((slot + 7) % 8);
    if (slot != 0 && images[before] != images[slot]) ++changed;
  }
  EXPECT_GE(changed, 6) << "the machine must have moved on between captures";
}

TEST_F(Rewind, AStepAskedOnAnotherThreadRunsOnTheUIThread) {
  Run_Frames(3);
  Serve();
  Pause();
  std::thread([] { Emu_Timelapse_Step_Back(); }).join();
  EXPECT_EQ(Timelapse_View_Index, 3) << "not from that thread";
  host::Pump();
  EXPECT_EQ(Timelapse_View_Index, 2);
}

}  // namespace
