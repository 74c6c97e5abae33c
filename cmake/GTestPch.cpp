// The owner of GoogleTest's precompiled header (cmake/TestPch.cmake): it holds no test.
