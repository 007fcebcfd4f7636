// The host test program: the tests, or with kChildFlag one child scenario.
#include <gmock/gmock.h>

#include <cstring>
#include <exception>
#include <iostream>

#include "wine/child_process.h"
#include "wine/host_unload_test.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], pondrix::test::kChildFlag) == 0) {
    try {
      return pondrix::test::runChildScenario(argv[2]);
    } catch (const std::exception& failure) {
      std::cerr << "child scenario failed: " << failure.what() << "\n";
      return 20;
    }
  }
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
