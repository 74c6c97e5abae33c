// The record file from the environment, for the four-argument start the plug-in makes:
// OSTREL_RECORD names it, OSTREL_RECORD_OVERWRITE=1 lets it replace a file, and a flag that
// is neither 0 nor 1 is named in one line and replaces nothing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "ostrel/ServerOptions.h"

namespace ostrel {
namespace {

TEST(RecordOptions, TheRecordFileAndOverwriteComeFromTheEnvironment) {
  struct Case {
    std::optional<std::string> file;
    std::optional<std::string> overwrite;
    std::string expectFile;
    bool expectOverwrite;
    std::string expectWarning;
  };
  const Case cases[] = {
      {{}, {}, "", false, ""},
      {"", "1", "", true, ""},
      {"run.mcap", {}, "run.mcap", false, ""},
      {"/tmp/a b.mcap", "1", "/tmp/a b.mcap", true, ""},
      {"run.mcap", "0", "run.mcap", false, ""},
      {"run.mcap", "yes", "run.mcap", false,
       "ostrel: OSTREL_RECORD_OVERWRITE='yes' is neither 1 (replace an existing record file) "
       "nor 0; not replacing it\n"},
  };
  for (const Case& c : cases) {
    const auto put = [](const char* name, const std::optional<std::string>& value) {
      if (value) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    };
    put("OSTREL_RECORD", c.file);
    put("OSTREL_RECORD_OVERWRITE", c.overwrite);
    ::testing::internal::CaptureStderr();
    const ServerOptions options = ServerOptionsFromEnvironment("", nullptr, 0);
    const std::string warning = ::testing::internal::GetCapturedStderr();
    const std::string shown = c.file.value_or("(unset)") + ", " + c.overwrite.value_or("(unset)");
    EXPECT_EQ(options.recordFile.string(), c.expectFile) << shown;
    EXPECT_EQ(options.recordOverwrite, c.expectOverwrite) << shown;
    EXPECT_EQ(warning, c.expectWarning) << shown;
  }
  ::unsetenv("OSTREL_RECORD");
  ::unsetenv("OSTREL_RECORD_OVERWRITE");
}

}  // namespace
}  // namespace ostrel
