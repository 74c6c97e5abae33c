#pragma once

// Whether a recording can be written to FILE, checked before anything starts, so that a
// name that cannot work (a folder that is not there, an existing file without overwriting,
// what a killed recording left) is refused at once with a line saying what to do, rather
// than found out once the run is under way.

#include <optional>
#include <string>

namespace korvane::cli {

/// Why a recording cannot be written to `file` (without a tool's prefix: "run.mcap exists;
/// give --overwrite to replace it, or choose another name"), or nullopt when it can be
/// begun. The folder must exist and be a folder; FILE must not exist unless `overwrite`,
/// and then must be a regular file; FILE.part must not exist.
std::optional<std::string> RecordTargetProblem(const std::string& file, bool overwrite);

}  // namespace korvane::cli
