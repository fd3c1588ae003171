#include <gtest/gtest.h>

#include "media/common/MainThread.h"

// Marks this thread as the main thread before any test runs.
int main(int argc, char** argv) {
  SetMainThread();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
