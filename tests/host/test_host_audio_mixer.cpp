// The mixer behind the voices, rendered by the headless backend: played counters,
// resampling, filters, volumes, one-shot clips.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "host/headless/headless.h"

namespace {

using namespace host;

// SetUp and TearDown both call Install, so each test begins from the state Install gives and does
// not depend on the voices or buses the test before it left behind.
class HostAudioMixer : public ::testing::Test {
 protected:
  void SetUp() override { headless::Install(); }
  void TearDown() override { headless::Install(); }
};

// A stereo 16-bit ring holding whole periods of a sine.
std::vector<uint8_t> Sine_Ring(uint32_t frames, double cycles_per_frame, double amplitude) {
  // A frame takes four bytes: two channels of two bytes each. For example, 125 × 131 = 16375
  // frames gives 65500 bytes.
  std::vector<uint8_t> ring(frames * 4);
  for (uint32_t i = 0; i < frames; ++i) {
    // Full scale is 32767, so an amplitude of 0.5 peaks near 16384. The ring holds whole periods
    // only when frames × cycles_per_frame is a whole number; otherwise the loop point adds a jump.
    auto v = static_cast<int16_t>(std::lround(amplitude * 32767 * std::sin(2 * M_PI * cycles_per_frame * i)));
    for (int c = 0; c < 2; ++c) {
      // Each value is stored low byte first, and the same sample is written to both channels, at
      // offsets 0 and 2 of the frame.
      ring[i * 4 + c * 2] = static_cast<uint8_t>(v & 0xFF);
      ring[i * 4 + c * 2 + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
  }
  return ring;
}

double Rms(const std::vector<float>& s, size_t from) {
  double sum = 0;
  for (size_t i = from; i < s.size(); ++i) sum += s[i] * s[i];
  // `from` must be below s.size(), or the divisor is zero. Callers pass half the size so that the
  // filters' start-up transient is left out.
  return std::sqrt(sum / static_cast<double>(s.size() - from));
}

// The counter is measured in the voice's own frames. The cases cover resampling down (125000 to
// 48000 and 44100), a lower source rate, and equal rates.
TEST_F(HostAudioMixer, LoopingRingAdvancesItsCounterAtItsOwnRate) {
  struct Case {
    uint32_t voice_rate, device_rate;
  };
  const Case cases[] = {{125000, 48000}, {125000, 44100}, {62500, 48000}, {44100, 44100}};
  std::vector<uint8_t> ring(65536, 0);
  for (const auto& c : cases) {
    Voice_Desc d;
    d.data = ring.data();
    d.bytes = 65536;
    d.rate = c.voice_rate;
    d.channels = 2;
    d.loop = true;
    Voice v = Audio_Voice_Create(d);
    ASSERT_NE(v, 0);
    Audio_Voice_Start(v);
    // Whole 1024-frame blocks are rendered until at least one device second has passed. At 48000
    // Hz that is 47 blocks, or 48128 frames. The tolerance of one block in voice frames, plus 2,
    // absorbs that overshoot.
    for (uint32_t done = 0; done < c.device_rate; done += 1024) headless::Render_Audio(1024, c.device_rate);
    uint64_t played = Audio_Voice_Played(v);
    // One second of output, give or take the last block.
    EXPECT_NEAR(static_cast<double>(played), c.voice_rate, c.voice_rate * 1024.0 / c.device_rate + 2)
        << c.voice_rate << " -> " << c.device_rate;
    // The 65536-byte ring holds only 16384 stereo frames, far fewer than the frames played. The
    // voice wrapped several times, and because it loops it is still queued.
    EXPECT_TRUE(Audio_Voice_Queued(v));
    Audio_Voice_Destroy(v);
  }
}

TEST_F(HostAudioMixer, SineThroughTheVoiceAndBusFiltersKeepsItsLevel) {
  // 1 kHz at 125,000 Hz: 125 frames a period, 131 periods in the ring.
  auto ring = Sine_Ring(125 * 131, 1.0 / 125, 0.5);
  // The bus low-pass at 9 kHz and the voice high-pass at 100 Hz leave a 1 kHz tone in their pass
  // band, so its level should stay within half a decibel.
  Audio_Bus bus = Audio_Bus_Create(Filter{Filter_Type::Low_Pass, 9000, 1});
  Voice_Desc d;
  d.data = ring.data();
  d.bytes = static_cast<uint32_t>(ring.size());
  d.rate = 125000;
  d.channels = 2;
  d.loop = true;
  d.bus = bus;
  Voice v = Audio_Voice_Create(d);
  Audio_Voice_Set_Filter(v, Filter{Filter_Type::High_Pass, 100, 1});
  Audio_Voice_Start(v);
  auto out = headless::Render_Audio(48000, 48000);
  // The RMS of a sine of amplitude 0.5 is 0.5/√2, about 0.354. Dividing by it makes 0 dB mean
  // unchanged level. Only the second half of the second is measured.
  const double level_db = 20 * std::log10(Rms(out, out.size() / 2) / (0.5 / std::sqrt(2.0)));
  EXPECT_NEAR(level_db, 0.0, 0.5);
}

TEST_F(HostAudioMixer, FiltersCutWhatTheyAreMeantToCut) {
  struct Case {
    const char* name;
    Filter voice_filter;
    double cycles_per_frame;  // at 125,000 Hz
    double max_db;
  };
  // Both tones make whole periods in a one-second ring: 20 periods at 20/125000 and 20000 periods
  // at 20000/125000. The bounds ask for at least 12 dB and 9 dB of cut.
  const Case cases[] = {
      {"high-pass 100 Hz at 20 Hz", {Filter_Type::High_Pass, 100, 1}, 20.0 / 125000, -12},
      {"low-pass 9 kHz at 20 kHz", {Filter_Type::Low_Pass, 9000, 1}, 20000.0 / 125000, -9},
  };
  for (const auto& c : cases) {
    // The voice from the previous case is never destroyed, so each case reinstalls the backend
    // before making its own.
    headless::Install();
    const uint32_t frames = 125000;  // one second: whole periods for both tones
    auto ring = Sine_Ring(frames, c.cycles_per_frame, 0.5);
    Voice_Desc d;
    d.data = ring.data();
    d.bytes = static_cast<uint32_t>(ring.size());
    d.rate = 125000;
    d.channels = 2;
    d.loop = true;
    Voice v = Audio_Voice_Create(d);
    Audio_Voice_Set_Filter(v, c.voice_filter);
    Audio_Voice_Start(v);
    // A device rate of 96000 Hz keeps the 20 kHz tone below half the output rate. One second is
    // rendered, and the level is measured over its second half.
    auto out = headless::Render_Audio(96000, 96000);
    const double db = 20 * std::log10(Rms(out, out.size() / 2) / (0.5 / std::sqrt(2.0)));
    EXPECT_LT(db, c.max_db) << c.name;
  }
}

TEST_F(HostAudioMixer, VolumeZeroIsSilent) {
  auto ring = Sine_Ring(16384, 0.01, 1.0);
  Audio_Bus bus = Audio_Bus_Create(Filter{});
  Voice_Desc d;
  d.data = ring.data();
  d.bytes = static_cast<uint32_t>(ring.size());
  d.rate = 125000;
  d.channels = 2;
  d.loop = true;
  // Voice a goes straight to the output and voice b goes through the bus. Silencing a by its own
  // volume and b by the bus volume checks both paths; every sample must then be exactly zero.
  Voice a = Audio_Voice_Create(d);
  d.bus = bus;
  Voice b = Audio_Voice_Create(d);
  Audio_Voice_Start(a);
  Audio_Voice_Start(b);
  Audio_Voice_Set_Volume(a, 0);
  Audio_Bus_Set_Volume(bus, 0);
  for (float s : headless::Render_Audio(4096, 48000)) ASSERT_EQ(s, 0.0f);
  EXPECT_GT(Audio_Voice_Played(a), 0u);  // silent voices still advance
  Audio_Voice_Set_Volume(a, 0.5f);
  // With a back at 0.5 and b still silenced by the bus, any clearly nonzero level shows that the
  // volume took effect again.
  EXPECT_GT(Rms(headless::Render_Audio(4096, 48000), 0), 0.2);
}

TEST_F(HostAudioMixer, OneShotClipPlaysItsRangeOnceAndStops) {
  // An 8-bit mono clip: 128 is silence, so the played range is the 200s in the middle.
  std::vector<uint8_t> clip(1000, 128);
  for (int i = 300; i < 700; ++i) clip[i] = 200;
  Voice_Desc d;
  d.data = clip.data();
  d.bytes = 1000;
  d.rate = 44100;
  d.channels = 1;
  d.bits = 8;
  // In 8-bit mono one byte is one frame, so begin 300 and length 400 select exactly the run of
  // 200s.
  d.play_begin = 300;
  d.play_length = 400;
  Voice v = Audio_Voice_Create(d);
  ASSERT_NE(v, 0);
  Audio_Voice_Start(v);
  auto out = headless::Render_Audio(1000, 44100);
  EXPECT_EQ(Audio_Voice_Played(v), 400u);
  EXPECT_FALSE(Audio_Voice_Queued(v));
  // An 8-bit sample of 200 maps to (200 − 128) / 128 = 72/128. Index 2 × 100 is frame 100, which
  // lies inside the clip. Frame 900 lies past its 400 frames and must be silent.
  EXPECT_NEAR(out[2 * 100], 72 / 128.0, 1e-3);
  EXPECT_EQ(out[2 * 900], 0.0f);
}

// The mix of the program's own arrangement (four 125 kHz 16-bit stereo rings through
// high-pass voices, volumes 1, 0.7071, 1 and 0, into a low-pass bus) and of the other
// forms (8-bit mono, no filter, a one-shot clip, a low-pass voice straight to the output),
// pulled in blocks of uneven sizes, matches the samples recorded once, bit for bit; the
// played counters too.
TEST_F(HostAudioMixer, TheMixIsTheRecordedOneBitForBit) {
  // A fixed seed for the linear congruential generator gives the same rings and clips on every
  // run, which the recorded hash depends on.
  uint32_t seed = 12345;
  const auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  std::vector<std::vector<uint8_t>> rings;
  for (int i = 0; i < 4; ++i) {
    rings.emplace_back(65536);
    // A square wave of its own period with noise on it, as a generator gives.
    for (size_t f = 0; f < 16384; ++f) {
      // The square wave changes sign every 37, 48, 59 or 70 frames, one value per ring. Noise of
      // (next() − 128) × 8, between −1024 and 1016, is added to the ±6000 levels.
      const int16_t level = static_cast<int16_t>(((f / (37 + 11 * i)) % 2 == 0 ? 6000 : -6000) + (next() - 128) * 8);
      for (int c = 0; c < 2; ++c) {
        rings[i][f * 4 + c * 2] = static_cast<uint8_t>(level & 0xFF);
        rings[i][f * 4 + c * 2 + 1] = static_cast<uint8_t>((level >> 8) & 0xFF);
      }
    }
  }
  std::vector<uint8_t> mono(3000), clip(4000);
  for (uint8_t& b : mono) b = next();
  for (uint8_t& b : clip) b = next();
  const Audio_Bus bus = Audio_Bus_Create(Filter{Filter_Type::Low_Pass, 9000.0f, 1.0f});
  // The fourth ring plays at volume 0: it adds nothing to the mix, yet its played counter still
  // enters the hash.
  const float volumes[4] = {1.0f, 0.7071f, 1.0f, 0.0f};
  std::vector<Voice> voices;
  for (int i = 0; i < 4; ++i) {
    Voice_Desc d;
    d.data = rings[i].data();
    d.bytes = 65536;
    d.rate = 125000;
    d.channels = 2;
    d.bits = 16;
    d.loop = true;
    d.bus = bus;
    voices.push_back(Audio_Voice_Create(d));
    Audio_Voice_Set_Filter(voices.back(), Filter{Filter_Type::High_Pass, 100.0f, 1.0f});
    Audio_Voice_Set_Volume(voices.back(), volumes[i]);
  }
  Voice_Desc m;
  m.data = mono.data();
  m.bytes = 3000;
  m.rate = 44100;
  m.channels = 1;
  m.bits = 8;
  m.loop = true;
  voices.push_back(Audio_Voice_Create(m));
  Audio_Voice_Set_Volume(voices.back(), 0.3f);
  Voice_Desc c;
  c.data = clip.data();
  c.bytes = 4000;
  c.rate = 22050;
  c.channels = 2;
  c.bits = 16;
  c.play_begin = 100;
  c.play_length = 700;
  voices.push_back(Audio_Voice_Create(c));
  Audio_Voice_Set_Filter(voices.back(), Filter{Filter_Type::Low_Pass, 3000.0f, 0.7f});
  for (Voice v : voices) {
    ASSERT_NE(v, 0);
    Audio_Voice_Start(v);
  }
  // This is FNV-1a over each float's bit pattern, so a change of even one rounding in any sample
  // changes the final value.
  uint64_t hash = 1469598103934665603ull;
  // Block sizes as small as 1 and 7 check that the mix does not depend on where blocks are cut.
  // One round is 5054 frames, so six rounds make 30324 frames.
  const uint32_t blocks[] = {1024, 7, 333, 1, 1024, 2048, 100, 517};
  for (int round = 0; round < 6; ++round) {
    for (uint32_t frames : blocks) {
      for (float sample : headless::Render_Audio(frames, 48000)) {
        uint32_t bits = 0;
        std::memcpy(&bits, &sample, sizeof bits);
        hash = (hash ^ bits) * 1099511628211ull;
      }
    }
  }
  for (Voice v : voices) hash = (hash ^ Audio_Voice_Played(v)) * 1099511628211ull;
  EXPECT_EQ(hash, 11085971500648185915ull);
}

TEST_F(HostAudioMixer, BadDescriptionsAreRefused) {
  std::vector<uint8_t> buffer(64);
  struct Case {
    const char* name;
    Voice_Desc desc;
  };
  Voice_Desc good;
  good.data = buffer.data();
  good.bytes = 64;
  good.rate = 1000;
  // Each case starts from a copy of good and breaks one field. Since good itself is accepted at
  // the end, each refusal comes from that one field.
  Case cases[] = {{"no data", good}, {"no rate", good}, {"3 channels", good}, {"12 bits", good},
                  {"begin past the end", good}, {"shorter than a frame", good}};
  cases[0].desc.data = nullptr;
  cases[1].desc.rate = 0;
  cases[2].desc.channels = 3;
  cases[3].desc.bits = 12;
  cases[4].desc.play_begin = 32;
  cases[5].desc.bytes = 1;
  for (const auto& c : cases) EXPECT_EQ(Audio_Voice_Create(c.desc), 0) << c.name;
  EXPECT_NE(Audio_Voice_Create(good), 0);
}

TEST_F(HostAudioMixer, NoDeviceIsReportedNotFatal) {
  // With no device, opening fails and reports closed instead of ending the program. A device set
  // afterwards opens, and its rate and buffer size are reported as given.
  headless::Set_Audio_Device(false);
  EXPECT_FALSE(Audio_Open());
  EXPECT_FALSE(Audio_Is_Open());
  headless::Set_Audio_Device(true, 44100, 512);
  EXPECT_TRUE(Audio_Open());
  EXPECT_EQ(Audio_Device_Rate(), 44100u);
  EXPECT_EQ(Audio_Device_Buffer_Frames(), 512u);
}

}  // namespace
