/*
 * Runs the UI tests on Qt's offscreen platform inside the program's application object.
 */
#include <gtest/gtest.h>

#include "ui/app/Application.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  TApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
