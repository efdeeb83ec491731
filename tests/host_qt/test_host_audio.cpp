// Sound through SDL's silent driver: the voices play at their own rate on the device's
// clock.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "host/host.h"
#include "tests/host_qt/qt_test_support.h"

namespace {

using namespace host;

TEST(HostAudio, LoopingRingAt125kHzAdvancesItsCounterWithTheDevice) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  qt_test::Install_Once();
  ASSERT_TRUE(Audio_Open());
  const uint32_t rate = Audio_Device_Rate();
  const uint32_t buffer = Audio_Device_Buffer_Frames();
  ASSERT_GT(rate, 0u);
  ASSERT_GT(buffer, 0u);
  std::vector<uint8_t> ring(65536, 0);
  Voice_Desc d;
  d.data = ring.data();
  d.bytes = 65536;
  d.rate = 125000;
  d.channels = 2;
  d.loop = true;
  Voice v = Audio_Voice_Create(d);
  ASSERT_NE(v, 0);
  Audio_Voice_Start(v);
  const uint64_t mixed0 = Audio_Frames_Mixed();
  const uint64_t played0 = Audio_Voice_Played(v);
  const auto t0 = std::chrono::steady_clock::now();
  // About a second of output.
  while (Audio_Frames_Mixed() - mixed0 < rate) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const uint64_t mixed = Audio_Frames_Mixed() - mixed0;
  const uint64_t played = Audio_Voice_Played(v) - played0;
  const double output_seconds = static_cast<double>(mixed) / rate;
  const double one_buffer = 125000.0 * buffer / rate;
  EXPECT_NEAR(played / output_seconds, 125000.0, one_buffer + 2);
  // The device keeps real time (loosely: the machine may be busy).
  EXPECT_GT(seconds, 0.5);
  Audio_Voice_Destroy(v);
  Audio_Close();
  EXPECT_FALSE(Audio_Is_Open());
}

}  // namespace
