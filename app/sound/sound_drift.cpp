#include "app/sound/sound_drift.h"

#include <algorithm>
#include <cmath>

namespace {

// Smoothing of the measured distance: long against the device's buffer (about 20 ms),
// short against the loop's own settling (several seconds).
constexpr double Average_Seconds = 0.5;
// The loop, with the error in seconds of sound: a distance 10 ms off half a ring steers
// by 0.5 %, and the integral settles a clock difference in about eight seconds without
// overshooting it by more than a tenth.
constexpr double Proportional = 0.5;
constexpr double Integral = 0.0625;

}  // namespace

Drift_Step Ring_Drift::Measure(uint32_t write_frame, uint64_t played, double seconds) {
  Drift_Step step;
  step.ratio = ratio_;
  if (ring_ == 0 || rate_ == 0) return step;
  const double distance = Distance(write_frame, played, ring_);
  // A measurement within a sixteenth of the ring of being lapped either way cannot wait
  // for the average.
  const bool lapping = distance < ring_ / 16.0 || distance > 15.0 * ring_ / 16.0;
  if (settle_left_ > 0) {
    settle_sum_ += distance;
    ++settle_count_;
    average_ = settle_sum_ / settle_count_;
    settle_left_ -= seconds > 0 ? seconds : 0;
    target_ = average_;
  } else if (seconds > 0) {
    average_ += (distance - average_) * (1.0 - std::exp(-seconds / Average_Seconds));
  }
  if (lapping || average_ < ring_ / 4.0 || average_ > 3.0 * ring_ / 4.0) {
    // Out of reach of steering: a jump, not a drift. The integral keeps what it learnt.
    step.replace = true;
    Placed();
    return step;
  }
  if (settle_left_ > 0 || settle_count_ == 0) return step;
  const double error = (average_ - target_) / rate_;  // seconds of sound ahead of the target
  const double proportional = Proportional * error;
  const double unclamped = proportional + integral_;
  // The integral stops while the ratio is held at its limit (no wind-up).
  const bool held = (unclamped >= Max_Steer && error > 0) || (unclamped <= -Max_Steer && error < 0);
  if (!held && seconds > 0) integral_ = std::clamp(integral_ + Integral * error * seconds, -Max_Steer, Max_Steer);
  ratio_ = 1.0 + std::clamp(proportional + integral_, -Max_Steer, Max_Steer);
  step.ratio = ratio_;
  return step;
}
