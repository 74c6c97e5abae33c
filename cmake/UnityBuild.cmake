# The sanitizer presets compile each target's files in batches (a unity build), since most
# of their compile time is the same headers parsed again in every file. Off in the release
# preset, where each file is compiled alone: a missing include or a name that only works
# beside another file still fails there.
option(KORVANE_UNITY_BUILD "Compile each target's files in batches" OFF)
if(KORVANE_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
endif()

# Files whose names of file scope clash with another file's of their target: each is
# compiled alone.
set(KORVANE_UNITY_ALONE
    ostrel/src/client/Recorder.cpp
    ostrel/src/client/Protocol.cpp
    ostrel/src/replay/SchemaReader.cpp
    ostrel/src/server/compact/CompactCodec.cpp
    ostrel/src/server/json/Protocol.cpp
    ostrel/src/wire/ExactJson.cpp
    ostrel/tests/PersistentEntryTest.cpp
    ostrel/tests/persistence/EntryFormatTest.cpp
    ostrel/tests/recording/RecordingFileTest.cpp
    ostrel/tests/replay/SchemaReaderTest.cpp
    ostrel/tests/replay/SeekStateTest.cpp
    ostrel/tests/wire/NumberRangeTest.cpp
    ostrel/tests/wire/ValueJsonTest.cpp
    hal/tests/clock/SimClockTest.cpp
    tests/e2e/ClockEndToEndTest.cpp
    tests/e2e/PersistenceRestartTest.cpp
    tests/e2e/ReadmeSessionTest.cpp
    testkit/tests/RawSocketTest.cpp
    testkit/tests/WaitUntilTest.cpp
    tools/korvane-sim/HostRobot.cpp
    tools/korvane-sim/tests/HostRecordingTest.cpp
    tools/ostrel/tests/RecordingFilesCliTest.cpp
    tools/ostrel/tests/ReplayCliTest.cpp
    tools/korvane-sim/robot/tests/DemoRobotTest.cpp)
list(TRANSFORM KORVANE_UNITY_ALONE PREPEND ${PROJECT_SOURCE_DIR}/)

# Call once every target is defined: a source file's properties belong to the folder of
# the target that compiles it.
function(korvane_unity_alone)
  if(NOT KORVANE_UNITY_BUILD)
    return()
  endif()
  korvane_targets_below(${PROJECT_SOURCE_DIR} targets)
  set_source_files_properties(${KORVANE_UNITY_ALONE} TARGET_DIRECTORY ${targets}
                              PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
