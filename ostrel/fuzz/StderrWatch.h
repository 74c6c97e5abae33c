#pragma once

// The fuzz process's standard error, watched for the table server's own lines. The server
// writes "ostrel: server: ..." only for a fault of its own (a failed read or write that no
// peer's behaviour explains), so that such a line after an input is a failure of that
// input, as a crash is.
//
// File descriptor 2 becomes a pipe; a thread copies every line to the real standard error
// and notes the server's. Sanitizer reports and the harness's own failure go to the real
// standard error directly, so that no report waits for the thread when the process dies.

#include <string>
#include <vector>

namespace fuzz {

/// Starts watching; once per process, before the server starts.
void WatchStderr();
/// The real standard error.
int RealStderr();
/// The server's lines written since the last call, every line written before this call
/// included.
std::vector<std::string> TakeServerLines();

}  // namespace fuzz
