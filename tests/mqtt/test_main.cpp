#include <gtest/gtest.h>

#include <cstring>

#include "mqtt/bridge_command.h"

// The test program doubles as the bridge process when it is started with "--bridge CONFIG", so
// the tests can run the bridge as a program of its own: its exit status, its signals and its
// standard error are real.
int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--bridge") == 0) return tavro::RunBridgeCommand(argv[2]);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
