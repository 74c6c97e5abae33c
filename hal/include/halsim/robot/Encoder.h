#pragma once

// A quadrature encoder: counts, rate and distance.

#include "halsim/robot/Export.h"
#include "halsim/robot/detail/ChannelClaim.h"

namespace halsim::robot {

/// An encoder. Claims it and marks it initialised when constructed (throws ChannelError
/// when out of range or in use); free again when destroyed. Its count, period and
/// direction come from the simulated world: a client's write of the count or the
/// direction, or a physics model (world::Encoder), which honours the reverse flag set here.
class HALSIM_ROBOT_API Encoder {
 public:
  /// Seconds without a pulse after which a new encoder counts as stopped.
  static constexpr double kDefaultMaxPeriod = 0.5;

  explicit Encoder(int channel);
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  /// The count, in pulses.
  int GetCount() const;
  /// The count times the distance per pulse.
  double GetDistance() const;
  /// Distance per second, signed by the direction; 0 while stopped.
  double GetRate() const;
  /// Whether no pulse came for the maximum period (or none ever did).
  bool GetStopped() const;
  /// The direction of the last movement: true for forward.
  bool GetDirection() const;
  /// Zeroes the count and raises the encoder's reset flag, which the robot loop lowers at
  /// the start of the next period (so a client sees it for one period).
  void Reset();

  /// Sets what one pulse measures (metres, degrees, ...); 1 until set.
  void SetDistancePerPulse(double distance) noexcept { m_distancePerPulse = distance; }
  double GetDistancePerPulse() const noexcept { return m_distancePerPulse; }
  /// Counts the other way round (for an encoder mounted backwards).
  void SetReverseDirection(bool reverse);
  bool GetReverseDirection() const;
  /// Sets the period (seconds between pulses) above which the encoder counts as stopped.
  void SetMaxPeriod(double seconds);
  double GetMaxPeriod() const;
  /// Sets how many periods the rate averages, clamped to 1..127.
  void SetSamplesToAverage(int samples);
  int GetSamplesToAverage() const;

  int Channel() const noexcept { return m_claim.Channel(); }

 private:
  detail::ChannelClaim m_claim;
  double m_distancePerPulse = 1.0;
};

}  // namespace halsim::robot
