// Keeping a sound ring's writer half a ring ahead of its player for good.
//
// The machine writes a ring at the pace of the host's clock while the sound device
// plays it by its own crystal; the two differ by a few hundredths of a percent (a
// cheap device by more), so left alone the writer laps the player after a minute or
// two and the sound crackles. Ring_Drift measures how far ahead the writer is, smooths
// the measurement, and steers the voice's resampling ratio by at most a percent so that
// the distance stays where the cursor was placed: a proportional term for the distance
// now, an integral one that learns the clocks' difference.
//
// The device takes a whole buffer of frames at a time, so a measurement is off by up to
// a buffer (about 20 ms) depending on when it falls, and the mean distance after a
// placement sits up to half a buffer either side of half a ring. The first second after
// a placement only learns that mean, which then stands for "half a ring": steering on
// the raw offset would bend the pitch for nothing. Only a distance that leaves the
// quarter-to-three-quarters band (a stalled host, a debugger break), or a single
// measurement about to be lapped, asks for the cursor to be placed again.
#pragma once

#include <cstdint>

struct Drift_Step {
  double ratio = 1.0;    // the voice's resampling ratio from now on
  bool replace = false;  // the distance left the band: place the writer half a ring ahead again
};

class Ring_Drift {
 public:
  // A ring of `ring_frames` frames played at `frame_rate` frames a second.
  Ring_Drift(uint32_t ring_frames, uint32_t frame_rate) : ring_(ring_frames), rate_(frame_rate) { Placed(); }

  // Farthest the ratio moves from 1.
  static constexpr double Max_Steer = 0.01;
  // How long after a placement the mean distance is learnt before steering.
  static constexpr double Settle_Seconds = 1.0;

  // The writer was just placed half a ring ahead: the averaged distance starts again
  // from there (a single measurement is off by up to a device buffer); the clocks'
  // difference learnt so far stays.
  void Placed() {
    average_ = ring_ / 2.0;
    settle_left_ = Settle_Seconds;
    settle_sum_ = 0;
    settle_count_ = 0;
  }
  // Everything forgotten (a new voice).
  void Reset() {
    Placed();
    integral_ = 0;
    ratio_ = 1.0;
  }

  // One measurement, `seconds` after the previous one: the writer's frame in the ring
  // and the frames the voice has played.
  Drift_Step Measure(uint32_t write_frame, uint64_t played, double seconds);

  double Ratio() const { return ratio_; }
  // The smoothed distance, in frames.
  double Average_Distance() const { return average_; }

  // Frames from the play position forward to the writer's.
  static uint32_t Distance(uint32_t write_frame, uint64_t played, uint32_t ring_frames) {
    const uint32_t play = static_cast<uint32_t>(played % ring_frames);
    return (write_frame % ring_frames + ring_frames - play) % ring_frames;
  }

 private:
  uint32_t ring_;
  uint32_t rate_;
  double average_ = 0;
  double target_ = 0;  // the distance steered to: the mean found after the placement
  double settle_left_ = 0;
  double settle_sum_ = 0;
  uint32_t settle_count_ = 0;
  double integral_ = 0;
  double ratio_ = 1.0;
};
