// A sound ring's writer paced by the host's clock and a device playing by its own
// crystal, 0.5 % fast or slow: an hour of play keeps the writer half a ring ahead with
// no cursor placed again after the first seconds and every stretch of sound at its
// pitch; then the same through the real mixer with a tone measured in its output.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/sound/sound_drift.h"
#include "host/audio.h"
#include "host/headless/headless.h"

namespace {

constexpr uint32_t Ring_Frames = 16384;  // the sound generator's rings: 65,536 bytes of stereo 16-bit
constexpr double Write_Rate = 125000;    // frames a second of the host's clock
constexpr double Device_Rate = 48000;    // the device's nominal rate
constexpr uint32_t Device_Buffer = 1024;  // frames it takes at each call
constexpr double Measure_Every = 0.016;  // the emulation thread's steering period, seconds
constexpr double Settle_Seconds = 20;    // the first seconds, where a placement is allowed

// The device's clock against the host's, as (1 + error).
const double Device_Errors[] = {+0.005, -0.005};

TEST(SoundDrift, AnHourAgainstADeviceClockHalfAPercentOffStaysHalfARingAhead) {
  for (const double error : Device_Errors) {
    SCOPED_TRACE(error);
    Ring_Drift drift(Ring_Frames, static_cast<uint32_t>(Write_Rate));
    // The writer starts half a ring ahead of a player at frame 0.
    const uint64_t start = Ring_Frames / 2;
    double consumed = 0;  // source frames taken by the device (fractional: resampled)
    const double device_call = Device_Buffer / (Device_Rate * (1.0 + error));  // host seconds between calls
    double next_call = device_call;
    double next_measure = Measure_Every;
    int placements_late = 0, placements = 0;
    uint32_t low = Ring_Frames, high = 0;
    double worst_pitch = 0;
    uint64_t offset = start;  // the writer's frame = frames written + offset (moves on a placement)
    const double hour = 3600;
    while (next_measure < hour) {
      if (next_call <= next_measure) {
        // The device takes a buffer at the ratio now set; what a listener hears is the
        // ring's frames per second of the device's own clock against the writer's.
        const double pitch = (1.0 + error) * drift.Ratio();
        worst_pitch = std::max(worst_pitch, std::abs(pitch - 1.0));
        consumed += Device_Buffer * (Write_Rate / Device_Rate) * drift.Ratio();
        next_call += device_call;
        continue;
      }
      const double t = next_measure;
      const uint64_t written = static_cast<uint64_t>(t * Write_Rate);
      const uint64_t played = static_cast<uint64_t>(consumed);
      const uint32_t write_frame = static_cast<uint32_t>((written + offset) % Ring_Frames);
      const Drift_Step step = drift.Measure(write_frame, played, Measure_Every);
      if (step.replace) {
        ++placements;
        if (t > Settle_Seconds) ++placements_late;
        offset = (played + Ring_Frames / 2 + Ring_Frames - written % Ring_Frames) % Ring_Frames;
        drift.Placed();
      } else if (t > Settle_Seconds) {
        // The true distance, bursts of the device included.
        const uint32_t d = Ring_Drift::Distance(write_frame, played, Ring_Frames);
        low = std::min(low, d);
        high = std::max(high, d);
      }
      next_measure += Measure_Every;
    }
    EXPECT_EQ(placements_late, 0) << placements << " placements in all";
    EXPECT_GE(low, Ring_Frames / 4);
    EXPECT_LE(high, 3 * Ring_Frames / 4);
    EXPECT_LE(worst_pitch, 0.006);
    // The loop found the clocks' difference: the device is played at the writer's pace.
    EXPECT_NEAR((1.0 + error) * drift.Ratio(), 1.0, 0.0005);
    std::printf("device %+.3f%%: distance %u..%u of %u frames, worst pitch %.3f%%, %d placements, ratio %.5f\n",
                error * 100, low, high, Ring_Frames, worst_pitch * 100, placements, drift.Ratio());
  }
}

TEST(SoundDrift, AStalledWriterIsPlacedAgainOnceAndTheLoopKeepsWhatItLearnt) {
  Ring_Drift drift(Ring_Frames, static_cast<uint32_t>(Write_Rate));
  // A device 0.3 % fast for a minute: the loop learns to slow it.
  const double device = 1.003;
  double played = 0;
  uint64_t offset = Ring_Frames / 2;
  double t = 0;
  auto measure = [&] {
    t += Measure_Every;
    played += Measure_Every * Write_Rate * device * drift.Ratio();
    const uint64_t written = static_cast<uint64_t>(t * Write_Rate);
    const Drift_Step step =
        drift.Measure(static_cast<uint32_t>((written + offset) % Ring_Frames), static_cast<uint64_t>(played), Measure_Every);
    if (step.replace) {
      offset = (static_cast<uint64_t>(played) + Ring_Frames / 2 + Ring_Frames - written % Ring_Frames) % Ring_Frames;
      drift.Placed();
    }
    return step.replace;
  };
  int placements = 0;
  while (t < 60) placements += measure() ? 1 : 0;
  EXPECT_EQ(placements, 0);
  const double learnt = drift.Ratio();
  EXPECT_NEAR(learnt * device, 1.0, 0.0005);
  // The host stalls for a quarter of a second: the writer falls behind by more than a
  // ring and lands anywhere in it; here, just ahead of the player.
  played += 0.25 * Write_Rate * device * drift.Ratio();
  offset = (static_cast<uint64_t>(played) + 300 + Ring_Frames - static_cast<uint64_t>(t * Write_Rate) % Ring_Frames) %
           Ring_Frames;
  int measures_to_place = 0;
  while (!measure()) {
    ++measures_to_place;
    ASSERT_LT(measures_to_place, 20) << "the cursor is never placed again";
  }
  // Placed within a few measurements, then never again; the learnt ratio stays.
  EXPECT_LE(measures_to_place, 10);
  const double stop = t + 60;
  placements = 0;
  while (t < stop) placements += measure() ? 1 : 0;
  EXPECT_EQ(placements, 0);
  EXPECT_NEAR(drift.Ratio(), learnt, 0.0005);
}

// Frequency of the output's left channel by its rising zero crossings.
double Tone_Hz(const std::vector<float>& out, double seconds) {
  int crossings = 0;
  for (size_t i = 2; i < out.size(); i += 2) {
    if (out[i - 2] < 0 && out[i] >= 0) ++crossings;
  }
  return crossings / seconds;
}

TEST(SoundDrift, AToneThroughTheMixerKeepsItsPitchWhileTheRatioIsSteered) {
  constexpr double Tone = 1000;
  constexpr double Seconds = 40;
  for (const double error : Device_Errors) {
    SCOPED_TRACE(error);
    std::vector<uint8_t> ring(Ring_Frames * 4, 0);
    host::Voice_Desc desc;
    desc.data = ring.data();
    desc.bytes = static_cast<uint32_t>(ring.size());
    desc.rate = static_cast<uint32_t>(Write_Rate);
    desc.channels = 2;
    desc.bits = 16;
    desc.loop = true;
    const host::Voice voice = host::Audio_Voice_Create(desc);
    ASSERT_NE(voice, 0);
    host::Audio_Voice_Start(voice);
    Ring_Drift drift(Ring_Frames, static_cast<uint32_t>(Write_Rate));

    uint64_t written = 0;
    uint32_t cursor = Ring_Frames / 2;
    auto write_until = [&](double t) {
      const uint64_t target = static_cast<uint64_t>(t * Write_Rate);
      for (; written < target; ++written) {
        const auto s = static_cast<int16_t>(12000 * std::sin(2 * M_PI * Tone * written / Write_Rate));
        uint8_t* p = &ring[static_cast<size_t>(cursor) * 4];
        p[0] = p[2] = static_cast<uint8_t>(s & 0xFF);
        p[1] = p[3] = static_cast<uint8_t>((s >> 8) & 0xFF);
        cursor = (cursor + 1) % Ring_Frames;
      }
    };
    const double device_call = Device_Buffer / (Device_Rate * (1.0 + error));
    double t = 0, next_measure = Measure_Every;
    int placements_late = 0;
    std::vector<float> second;  // one second of the device's own clock
    double worst = 0;
    int windows = 0;
    while (t < Seconds) {
      t += device_call;
      while (next_measure <= t) {
        write_until(next_measure);
        const Drift_Step step = drift.Measure(cursor, host::Audio_Voice_Played(voice), Measure_Every);
        if (step.replace) {
          if (next_measure > Settle_Seconds / 4) ++placements_late;
          cursor = static_cast<uint32_t>((host::Audio_Voice_Played(voice) + Ring_Frames / 2) % Ring_Frames);
          drift.Placed();
        }
        host::Audio_Voice_Set_Ratio(voice, step.ratio);
        next_measure += Measure_Every;
      }
      write_until(t);
      const std::vector<float> out = host::headless::Render_Audio(Device_Buffer, static_cast<uint32_t>(Device_Rate));
      second.insert(second.end(), out.begin(), out.end());
      if (second.size() >= 2 * static_cast<size_t>(Device_Rate)) {
        // The first second starts with the half ring of silence ahead of the writer.
        if (t > 1.5) {
          const double hz = Tone_Hz(second, second.size() / 2 / (Device_Rate * (1.0 + error)));
          worst = std::max(worst, std::abs(hz / Tone - 1.0));
          ++windows;
        }
        second.clear();
      }
    }
    host::Audio_Voice_Destroy(voice);
    EXPECT_EQ(placements_late, 0);
    EXPECT_GE(windows, 35);
    EXPECT_NEAR((1.0 + error) * drift.Ratio(), 1.0, 0.0005);
    EXPECT_LE(worst, 0.006) << "the tone's pitch moved by " << worst * 100 << " %";
    std::printf("device %+.3f%%: tone off by %.3f%% at worst over %d seconds\n", error * 100, worst * 100, windows);
  }
}

TEST(SoundDrift, TheVoiceRatioChangesHowFastTheRingIsPlayed) {
  std::vector<uint8_t> ring(Ring_Frames * 4, 0);
  const double ratios[] = {1.0, 1.01, 0.99};
  for (const double ratio : ratios) {
    host::Voice_Desc desc;
    desc.data = ring.data();
    desc.bytes = static_cast<uint32_t>(ring.size());
    desc.rate = 125000;
    desc.channels = 2;
    desc.bits = 16;
    desc.loop = true;
    const host::Voice voice = host::Audio_Voice_Create(desc);
    ASSERT_NE(voice, 0);
    host::Audio_Voice_Start(voice);
    host::Audio_Voice_Set_Ratio(voice, ratio);
    host::headless::Render_Audio(125000, 125000);
    EXPECT_NEAR(static_cast<double>(host::Audio_Voice_Played(voice)), 125000 * ratio, 3) << ratio;
    host::Audio_Voice_Destroy(voice);
  }
}

}  // namespace
