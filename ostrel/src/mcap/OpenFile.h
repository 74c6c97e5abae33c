#pragma once

// An open MCAP file and what is known of it: shared by a reader and its cursors, so that a
// cursor stays valid after the reader is gone. Never changed once open.

#include "mcap/FileIndex.h"
#include "mcap/RandomAccessFile.h"

namespace ostrel::detail::mcap {

struct OpenFile {
  RandomAccessFile file;
  FileIndex index;
};

}  // namespace ostrel::detail::mcap
