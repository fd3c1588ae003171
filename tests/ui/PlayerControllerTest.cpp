// The player controller's own rules, apart from the windows: "mute" as
// stored decides only when it is 0 or 1, and a seek is clamped to the file,
// moves the bar and holds back the positions from before it for a moment.
#include <optional>

#include <QFile>
#include <QTest>

#include "UiTestSupport.h"
#include "jobs/settings/GlobalUnit.h"
#include "ui/widgets/PlayerController.h"
#include "ui/widgets/TrackBar2.h"

namespace {

class PlayerControllerTest : public UiTest {};

TEST_F(PlayerControllerTest, StoredMuteDecidesOnlyForZeroAndOne) {
  struct Case {
    std::optional<int> stored;  // none: the key is missing
    bool mutedBefore;
    bool applied, mutedAfter;
  };
  const Case cases[] = {
      {1, false, true, true},   {0, true, true, false},    {std::nullopt, true, true, false},
      {7, true, false, true},   {7, false, false, false},  {-1, true, false, true},
  };
  for (const Case& c : cases) {
    QFile::remove(SettingsFile());
    TSettingsStore settings(SettingsFile());
    if (c.stored) settings.Ini().WriteInteger(TSettingsStore::kSection, "mute", *c.stored);
    TPlayerController control(&settings);
    control.Player().SetMute(c.mutedBefore);
    bool muted = !c.mutedAfter;
    EXPECT_EQ(control.ApplyStoredMute(&muted), c.applied) << "stored " << c.stored.value_or(-99);
    EXPECT_EQ(control.Player().Mute(), c.mutedAfter) << "stored " << c.stored.value_or(-99);
    if (c.applied) {
      EXPECT_EQ(muted, c.mutedAfter);
    }
  }
  // Without settings nothing is stored and nothing changes.
  TPlayerController none(nullptr);
  none.Player().SetMute(true);
  EXPECT_FALSE(none.ApplyStoredMute());
  EXPECT_TRUE(none.Player().Mute());
}

TEST_F(PlayerControllerTest, SeekIsClampedMovesTheBarAndHoldsPositionsBack) {
  TTrackBar2 bar;
  bar.SetMax(100);
  TPlayerController control(nullptr);
  control.SetPositionBar(&bar);
  // No duration: nothing to seek in.
  EXPECT_FALSE(control.SeekTo(3000000));
  EXPECT_FALSE(control.Seeking());

  control.SetDurationUs(10000000);
  struct Case {
    int64_t asked, landed;
    int position;
  };
  const Case cases[] = {{2500000, 2500000, 25}, {12000000, 10000000, 100}, {-5000000, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_TRUE(control.SeekTo(c.asked));
    EXPECT_EQ(control.PositionUs(), c.landed) << c.asked;
    EXPECT_EQ(bar.PositionL(), c.position) << c.asked;
    EXPECT_TRUE(control.Seeking()) << "positions from before the seek leave the bar alone";
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return !control.Seeking(); }, 2000)) << "the hold ends by itself";

  // Stop ends a hold at once and forgets the position.
  control.SeekTo(4000000);
  control.Stop();
  EXPECT_FALSE(control.Seeking());
  EXPECT_EQ(control.PositionUs(), 0);
}

}  // namespace
