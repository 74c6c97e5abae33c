// Loading a robot program built as a shared library, with one line naming the file and the
// cause when that fails.

#include <array>
#include <exception>
#include <string>

#include "LibraryFile.h"
#include "halsim/robot/RobotLibrary.h"

namespace halsim::robot {
namespace {

// The robot member is left as default-made, so a caller tells failures apart by result and reads
// the cause in error.
LoadedRobot Refused(RobotLoadResult result, const std::string& path, const std::string& cause) {
  LoadedRobot loaded;
  loaded.result = result;
  loaded.error = "cannot load robot '" + path + "': " + cause;
  return loaded;
}

}  // namespace

// Checks the file, opens it, finds the entry point and calls it, and each step that fails returns
// its own result code. The robot's code lives in the library, which must therefore stay open for
// as long as the robot exists.
LoadedRobot LoadRobotLibrary(const std::string& path) {
  if (path.empty()) return Refused(RobotLoadResult::kFileNotFound, path, "no path given");
  std::string reason;
  if (!FindLibraryFile(path.c_str(), reason)) {
    return Refused(RobotLoadResult::kFileNotFound, path, reason);
  }
  void* library = OpenLibraryFile(path.c_str(), reason);
  if (library == nullptr) return Refused(RobotLoadResult::kNotALibrary, path, reason);
  void* symbol = FindEntryPoint(library, HALSIM_ROBOT_ENTRY_POINT);
  if (symbol == nullptr) {
    return Refused(RobotLoadResult::kNoEntryPoint, path,
                   "it does not export " HALSIM_ROBOT_ENTRY_POINT
                   " (add HALSIM_EXPORT_ROBOT(YourRobot) to one of its sources)");
  }
  // Zero-filled, so that an entry point that fails without writing a message leaves message[0] at
  // '\0' and the fallback cause below is used.
  std::array<char, 1024> message{};
  const auto create = reinterpret_cast<HALSIM_CreateRobotFunc>(symbol);
  Robot* robot = create(HALSIM_ROBOT_API_VERSION, message.data(), message.size());
  if (robot == nullptr) {
    const std::string cause = message[0] != '\0' ? message.data() : "its entry point made no robot";
    return Refused(RobotLoadResult::kCreateFailed, path, "the robot could not be made: " + cause);
  }
  LoadedRobot loaded;
  // From here the result owns the robot.
  loaded.robot.reset(robot);
  return loaded;
}

}  // namespace halsim::robot
