#pragma once

// Where a played stretch of time stands: a replayed recording, and whatever else an
// instance's server offers clients play and pause for.

namespace ostrel {

/// Whether playback runs, holds, or has reached the end of what it plays.
enum class PlaybackPhase { kPlaying, kPaused, kEnded };

}  // namespace ostrel
