#pragma once

// Symbol visibility of the robot API. Its classes and functions carry default visibility
// on both sides, in the library and in the robot programs that include these headers, so
// that an exception the library throws is the same type where a robot catches it, and a
// robot built with hidden symbols still sees the classes it derives from.

#define HALSIM_ROBOT_API __attribute__((visibility("default")))
