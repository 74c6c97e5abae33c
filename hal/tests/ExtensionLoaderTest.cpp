// The extension loader against small test extensions: each way a file can be refused,
// with the one-line message naming it; an extension initialised once however it is
// reached; the error buffer's bounds; and the list in the environment.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "InitCount.h"
#include "halsim/DriverStationData.h"
#include "halsim/Extensions.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kGood = HALSIM_TEST_PLUGIN_GOOD;
constexpr const char* kNoEntry = HALSIM_TEST_PLUGIN_NO_ENTRY;
constexpr const char* kInitFails = HALSIM_TEST_PLUGIN_INIT_FAILS;
constexpr const char* kInitThrows = HALSIM_TEST_PLUGIN_INIT_THROWS;

// How often the extension at `path` has been initialised; 0 when it is not loaded.
int32_t InitCount(const char* path) {
  // RTLD_NOLOAD yields a handle only when the library is already in the process, so asking for the
  // count never loads it. A handle obtained this way still adds a reference, which the dlclose
  // below gives back.
  void* handle = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return 0;
  auto count = reinterpret_cast<int32_t (*)()>(::dlsym(handle, HALSIM_TEST_INIT_COUNT_SYMBOL));
  // The -1 keeps a loaded library without the counter symbol apart from 0, which means not loaded,
  // and it fails a comparison with 1.
  const int32_t result = count != nullptr ? count() : -1;
  ::dlclose(handle);
  return result;
}

struct Loaded {
  HALSIM_LoadResult result;
  std::string message;
};

// The buffer starts zeroed, so the message reads as empty when the loader writes nothing to it.
Loaded Load(const std::string& path) {
  std::array<char, 512> error{};
  const HALSIM_LoadResult result = HALSIM_LoadExtension(path.c_str(), error.data(), error.size());
  return {result, error.data()};
}

// Each test gets a fresh directory holding a text file with a library's suffix and a symlink to
// the good extension. Extensions loaded by an earlier test in the same process stay loaded, so a
// test must not assume that its own load is the first.
class ExtensionLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so it needs this writable string, which
    // afterwards holds the real directory name.
    std::string pattern = (fs::path(::testing::TempDir()) / "halsim-loader-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    m_textFile = m_dir / "notes.so";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a test tries to load it.
    std::ofstream(m_textFile) << "not a shared library\n";
    m_goodLink = m_dir / "libgood-link.so";
    fs::create_symlink(kGood, m_goodLink);
    // The value is copied because a later setenv may invalidate the pointer from getenv. An empty
    // optional records that the variable was unset, which differs from set but empty.
    if (const char* saved = std::getenv(HALSIM_EXTENSIONS_ENV)) m_savedEnv = saved;
  }

  void TearDown() override {
    // The error_code overload reports a failed removal here instead of throwing out of the
    // teardown.
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
    if (m_savedEnv) {
      ::setenv(HALSIM_EXTENSIONS_ENV, m_savedEnv->c_str(), 1);
    } else {
      ::unsetenv(HALSIM_EXTENSIONS_ENV);
    }
  }

  fs::path m_dir;
  fs::path m_textFile;
  fs::path m_goodLink;
  std::optional<std::string> m_savedEnv;
};

TEST_F(ExtensionLoaderTest, RefusedFilesGetOneLineNamingTheFileAndTheReason) {
  struct Case {
    std::string path;
    HALSIM_LoadResult result;
    std::string reason;
  };
  // The directory row is a path that exists but is no library, so it must not be reported as
  // missing. Reasons ending in an open bracket leave the detail that follows unchecked.
  const std::vector<Case> cases{
      {(m_dir / "missing.so").string(), HALSIM_LOAD_FILE_NOT_FOUND, "no such file"},
      {(m_dir / "missing-dir" / "lib.so").string(), HALSIM_LOAD_FILE_NOT_FOUND, "no such file"},
      {m_textFile.string(), HALSIM_LOAD_NOT_A_LIBRARY, "not a loadable shared library ("},
      {m_dir.string(), HALSIM_LOAD_NOT_A_LIBRARY, "not a loadable shared library ("},
      {kNoEntry, HALSIM_LOAD_NO_ENTRY_POINT, "it does not export HALSIM_InitExtension"},
      {kInitFails, HALSIM_LOAD_INIT_FAILED, "HALSIM_InitExtension returned 1"},
      {kInitThrows, HALSIM_LOAD_INIT_FAILED, "HALSIM_InitExtension threw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Loaded loaded = Load(c.path);
    EXPECT_EQ(loaded.result, c.result);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix:
    // 0 if the message begins with it, npos otherwise.
    EXPECT_EQ(loaded.message.rfind("cannot load extension '" + c.path + "': ", 0), 0u)
        << loaded.message;
    EXPECT_NE(loaded.message.find(c.reason), std::string::npos) << loaded.message;
    EXPECT_EQ(loaded.message.find('\n'), std::string::npos) << loaded.message;
  }
}

TEST_F(ExtensionLoaderTest, AnEmptyOrNullPathIsRefused) {
  EXPECT_EQ(Load("").result, HALSIM_LOAD_FILE_NOT_FOUND);
  // Path and buffer are both null here, so the refusal has to be reported through the result
  // alone.
  EXPECT_EQ(HALSIM_LoadExtension(nullptr, nullptr, 0), HALSIM_LOAD_FILE_NOT_FOUND);
}

TEST_F(ExtensionLoaderTest, AFailedEntryPointIsNotRunAgainAndStaysFailed) {
  EXPECT_EQ(Load(kInitFails).result, HALSIM_LOAD_INIT_FAILED);
  const Loaded again = Load(kInitFails);
  EXPECT_EQ(again.result, HALSIM_LOAD_INIT_FAILED);
  EXPECT_NE(again.message.find("returned 1"), std::string::npos) << again.message;
  // A count of 1 proves two things: the second load did not run the entry point again, and the
  // library stayed loaded after its failure, since InitCount gives 0 for one that is gone.
  EXPECT_EQ(InitCount(kInitFails), 1);
}

TEST_F(ExtensionLoaderTest, AnExtensionIsInitialisedOnceUnderAnyPath) {
  // The entry point runs once per process, so its effect on the flag below can be checked only if
  // no earlier test has loaded this extension.
  const bool firstLoadInThisProcess = InitCount(kGood) == 0;
  // Cleared first, so that a 1 after the load comes from the extension and not from an earlier
  // state.
  HALSIM_SetDriverStationDsAttached(0);
  const Loaded first = Load(kGood);
  EXPECT_EQ(first.result, HALSIM_LOAD_OK) << first.message;
  EXPECT_EQ(first.message, "") << "success leaves an empty message";
  if (firstLoadInThisProcess) {
    EXPECT_EQ(HALSIM_GetDriverStationDsAttached(), 1)
        << "the extension works on the same simulation as its host";
  }
  const std::string dotted = (fs::path(kGood).parent_path() / "." / fs::path(kGood).filename());
  // The same file under three spellings: its plain path, a symlink, and a path with a "."
  // component. A loader that compared path strings would treat them as different extensions.
  for (const std::string& path : {std::string(kGood), m_goodLink.string(), dotted}) {
    EXPECT_EQ(Load(path).result, HALSIM_LOAD_OK) << path;
  }
  EXPECT_EQ(InitCount(kGood), 1);
}

// A bare name means the file in the working directory, never a search of the library
// path: "libm.so.6" is not loaded from the system when no such file is here.
TEST_F(ExtensionLoaderTest, ABareFileNameIsTheFileInTheWorkingDirectory) {
  // The working directory belongs to the whole process, so it is put back before the checks, and
  // the results are kept until then.
  const fs::path saved = fs::current_path();
  fs::current_path(fs::path(kGood).parent_path());
  const Loaded here = Load(fs::path(kGood).filename().string());
  fs::current_path(m_dir);
  const Loaded system = Load("libm.so.6");
  fs::current_path(saved);
  EXPECT_EQ(here.result, HALSIM_LOAD_OK) << here.message;
  EXPECT_EQ(system.result, HALSIM_LOAD_FILE_NOT_FOUND) << system.message;
  EXPECT_EQ(InitCount(kGood), 1);
}

TEST_F(ExtensionLoaderTest, ConcurrentLoadsOfOneFileInitialiseItOnce) {
  std::vector<std::thread> threads;
  std::array<HALSIM_LoadResult, 6> results{};
  for (std::size_t i = 0; i < results.size(); ++i) {
    // Threads 0, 2 and 4 use the real path and 1, 3 and 5 the symlink, so the loads also race
    // across two names. The path is captured by copy because this variable ends with the
    // iteration, possibly before the thread reads it.
    const std::string path = i % 2 == 0 ? std::string(kGood) : m_goodLink.string();
    threads.emplace_back(
        [&results, i, path] { results[i] = HALSIM_LoadExtension(path.c_str(), nullptr, 0); });
  }
  // Each thread writes only its own element of results, so no lock is needed, but the elements may
  // be read only after the joins.
  for (std::thread& thread : threads) thread.join();
  for (HALSIM_LoadResult result : results) EXPECT_EQ(result, HALSIM_LOAD_OK);
  EXPECT_EQ(InitCount(kGood), 1);
}

TEST_F(ExtensionLoaderTest, TheMessageIsCutToTheBufferAndAlwaysTerminated) {
  std::array<char, 24> buffer;
  buffer.fill('#');
  // The loader is told of 16 of the 24 bytes; the remaining 8 keep their '#' unless it writes past
  // the size it was given.
  constexpr std::size_t kGiven = 16;
  EXPECT_EQ(HALSIM_LoadExtension(m_textFile.c_str(), buffer.data(), kGiven),
            HALSIM_LOAD_NOT_A_LIBRARY);
  // 15 characters plus the terminator fill the 16 bytes, so the text that remains is "cannot load
  // ext".
  EXPECT_EQ(std::strlen(buffer.data()), kGiven - 1);
  EXPECT_EQ(std::string(buffer.data()), std::string("cannot load extension").substr(0, kGiven - 1));
  for (std::size_t i = kGiven; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#') << i;

  buffer.fill('#');
  EXPECT_EQ(HALSIM_LoadExtension(m_textFile.c_str(), buffer.data(), 0), HALSIM_LOAD_NOT_A_LIBRARY);
  EXPECT_EQ(buffer[0], '#') << "a zero-sized buffer is not written";
}

TEST_F(ExtensionLoaderTest, TheEnvironmentListIsLoadedInOrderUpToTheFirstFailure) {
  const std::string missing = (m_dir / "missing.so").string();
  struct Case {
    std::optional<std::string> value;
    HALSIM_LoadResult result;
    std::string named;  // the file the message names, if any
  };
  // Empty entries between separators are skipped as long as one entry names a file. In the last
  // row both files would fail, and the result and name of the first show that the second did not
  // replace them.
  const std::vector<Case> cases{
      {std::nullopt, HALSIM_LOAD_OK, ""},
      {"", HALSIM_LOAD_OK, ""},
      {"::" + std::string(kGood) + "::", HALSIM_LOAD_OK, ""},
      // Only separators: the variable quoted, so that a host can say what names nothing.
      {":", HALSIM_LOAD_NONE_LISTED, ":"},
      {":::", HALSIM_LOAD_NONE_LISTED, ":::"},
      {std::string(kGood) + ":" + missing, HALSIM_LOAD_FILE_NOT_FOUND, missing},
      {std::string(kNoEntry) + ":" + missing, HALSIM_LOAD_NO_ENTRY_POINT, kNoEntry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    if (c.value) {
      ::setenv(HALSIM_EXTENSIONS_ENV, c.value->c_str(), 1);
    } else {
      ::unsetenv(HALSIM_EXTENSIONS_ENV);
    }
    std::array<char, 512> error{};
    EXPECT_EQ(HALSIM_LoadExtensionsFromEnvironment(error.data(), error.size()), c.result);
    const std::string message = error.data();
    if (c.named.empty()) {
      EXPECT_EQ(message, "");
    } else {
      // The quotes make the match cover the whole name: "':'" is not found in a message that
      // quotes ":::".
      EXPECT_NE(message.find("'" + c.named + "'"), std::string::npos) << message;
    }
  }
}

}  // namespace
