// The library writes its daily log into the working directory, so each test
// process works in a directory of its own that goes away with it.
#include <gmock/gmock.h>

#include "support/temp_dir.h"

int main(int argc, char** argv) {
  const pondrix::test::TempDir directory;
  const pondrix::test::WorkingDirectory inside(directory.path());
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
