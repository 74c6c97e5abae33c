#pragma once

// A robot program built as a shared library, for a host to load by file
// (korvane-sim --robot PATH).
//
// The library exports one entry point, made by HALSIM_EXPORT_ROBOT in one of its sources:
//
//     #include <halsim/robot/RobotLibrary.h>
//     HALSIM_EXPORT_ROBOT(MyRobot)   // MyRobot derives from halsim::robot::Robot
//
// The host calls it once to make the robot, then runs it in a RobotLoop. Nothing throws
// across the entry point: a constructor that throws (a device refusing its channel, say)
// comes back as an error message.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "halsim/robot/Export.h"
#include "halsim/robot/Robot.h"

/// The version of the robot API a robot library was built against; a host refuses a robot
/// built against another.
#define HALSIM_ROBOT_API_VERSION 1

/// The name of the entry point every robot library exports.
#define HALSIM_ROBOT_ENTRY_POINT "HALSIM_CreateRobot"

/// The entry point's type: makes the robot, or returns null with a message in `error`.
extern "C" {
typedef halsim::robot::Robot* (*HALSIM_CreateRobotFunc)(std::uint32_t hostApiVersion, char* error,
                                                        std::size_t errorSize);
}

namespace halsim::robot {

namespace detail {

inline void CopyMessage(const char* message, char* error, std::size_t errorSize) noexcept {
  if (error == nullptr || errorSize == 0) return;
  std::strncpy(error, message, errorSize - 1);
  error[errorSize - 1] = '\0';
}

/// What the entry point of HALSIM_EXPORT_ROBOT does: checks the API version, then makes
/// the robot, turning an exception into a message.
template <typename RobotType>
Robot* CreateRobot(std::uint32_t hostApiVersion, char* error, std::size_t errorSize) noexcept {
  try {
    if (hostApiVersion != HALSIM_ROBOT_API_VERSION) {
      const std::string message = "built against robot API version " +
                                  std::to_string(HALSIM_ROBOT_API_VERSION) + ", the host has " +
                                  std::to_string(hostApiVersion) + "; rebuild the robot";
      CopyMessage(message.c_str(), error, errorSize);
      return nullptr;
    }
    return new RobotType();
  } catch (const std::exception& e) {
    CopyMessage(e.what(), error, errorSize);
  } catch (...) {
    CopyMessage("its constructor threw something that is not a std::exception", error, errorSize);
  }
  return nullptr;
}

}  // namespace detail

/// What loading a robot library came to.
enum class RobotLoadResult {
  kOk,
  kFileNotFound,  ///< no file at that path
  kNotALibrary,   ///< the dynamic loader refused the file
  kNoEntryPoint,  ///< the library does not export HALSIM_CreateRobot
  kCreateFailed,  ///< the entry point made no robot (its constructor threw, or another API version)
};

struct LoadedRobot {
  RobotLoadResult result = RobotLoadResult::kOk;
  /// One line naming the file and the cause when the load failed; empty otherwise.
  std::string error;
  /// The robot, when made.
  std::unique_ptr<Robot> robot;
};

/// Loads the robot library at `path` and makes its robot. The library stays loaded until
/// the process ends (its code may still be called back). A bare file name is the file in
/// the working directory, not a search of the library path.
HALSIM_ROBOT_API LoadedRobot LoadRobotLibrary(const std::string& path);

}  // namespace halsim::robot

/// Exports the entry point that makes a `RobotType` (default-constructible, derived from
/// halsim::robot::Robot). Use once per library, outside any namespace.
#define HALSIM_EXPORT_ROBOT(RobotType)                                                        \
  extern "C" __attribute__((visibility("default"))) halsim::robot::Robot* HALSIM_CreateRobot( \
      std::uint32_t hostApiVersion, char* error, std::size_t errorSize) noexcept {            \
    return ::halsim::robot::detail::CreateRobot<RobotType>(hostApiVersion, error, errorSize); \
  }
