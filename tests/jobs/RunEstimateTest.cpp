/*
 * Checks the progress helpers and TRunEstimate: percentages held to 0–100, or -1 when the total is
 * zero or below; long source names shortened; seconds shown as a clock; and time left and final
 * size taken from the speed of steady progress reports, which become unknown when a file's length
 * is unknown.
 */
#include <gtest/gtest.h>

#include "jobs/RunEstimate.h"

TEST(RunEstimateTest, PercentAndTexts) {
  struct PercentCase {
    int64_t current, total;
    int percent;
  };
  // In the last row, current * 100 would not fit in int64_t, yet the answer must still be 100.
  const PercentCase percents[] = {
      {0, 10, 0}, {5, 10, 50}, {10, 10, 100}, {15, 10, 100}, {-3, 10, 0}, {5, 0, -1}, {5, -1, -1},
      {INT64_MAX / 50, INT64_MAX / 100, 100},
  };
  for (const PercentCase& c : percents)
    EXPECT_EQ(ProgressPercent(c.current, c.total), c.percent) << c.current << "/" << c.total;

  const QString sixty = "/home/user/videos/holiday/" + QString(30, 'x') + ".mkv";  // 60 characters
  ASSERT_EQ(sixty.size(), 60);
  // 60 characters keep the first 44, then "..." and the extension, for 50 in all.
  EXPECT_EQ(ShortSourceText(sixty), sixty.left(44) + "...mkv");
  EXPECT_EQ(ShortSourceText("/short/name.mp4"), "/short/name.mp4");
  EXPECT_EQ(ClockText(3725), "1:02:05");
  // 3725 s is 1 h 2 min 5 s; negative seconds show as zero.
  EXPECT_EQ(ClockText(-4), "0:00:00");
}

TEST(RunEstimateTest, TimeLeftAndSizeFollowTheSpeed) {
  TRunEstimate estimate;
  estimate.Begin({10'000'000, 20'000'000});
  EXPECT_LT(estimate.FileSecondsLeft(), 0) << "nothing known before the first reports";
  // Two media seconds per wall second, steadily.
  for (int i = 1; i <= 8; ++i) estimate.Progress(0, i * 1'000'000LL, 10'000'000, i * 100'000LL, i * 0.5);
  // After 8 s of 10 s at two media seconds per wall second, 2 s are left, which takes 1 s.
  EXPECT_NEAR(estimate.FileSecondsLeft(), 1.0, 0.05);
  // The second file's 20 s at the same speed add 10 s.
  EXPECT_NEAR(estimate.RunSecondsLeft(), 11.0, 0.2);
  // 800,000 bytes at 8 s of 10 s scale to 1,000,000.
  EXPECT_EQ(estimate.FileFinalBytes(), 1'000'000);
  // A file of unknown length: the run's total is unknown too.
  TRunEstimate unknown;
  unknown.Begin({10'000'000, -1});
  for (int i = 1; i <= 4; ++i) unknown.Progress(0, i * 1'000'000LL, 10'000'000, 0, i * 1.0);
  EXPECT_GT(unknown.FileSecondsLeft(), 0);
  EXPECT_LT(unknown.RunSecondsLeft(), 0);
  EXPECT_LT(unknown.FileFinalBytes(), 0);
}
