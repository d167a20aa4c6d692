// Compiles the precompiled headers that the test binaries share (tests/CMakeLists.txt).
