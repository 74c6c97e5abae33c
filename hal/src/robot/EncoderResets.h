#pragma once

// The encoders whose reset flag a robot raised in the current period. The robot loop
// lowers them when the next period begins, so that a reset shows for one period.

namespace halsim::robot::detail {

/// Raises encoder `channel`'s reset flag and notes it for lowering. Any thread.
void RaiseEncoderReset(int channel);
/// Lowers every flag raised since the last call. The robot loop's thread.
void LowerEncoderResets();

}  // namespace halsim::robot::detail
