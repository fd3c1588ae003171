// The preferences as read, defaulted and written, and the snapshot folders
// taken from the folder chooser.
#include <gtest/gtest.h>

#include <QDir>

#include "TestSupport.h"
#include "jobs/settings/GlobalObject.h"
#include "jobs/settings/Preferences.h"

namespace {

// Each case writes a [settings] section holding the given lines, loads it through TSettingsStore
// and LoadPreferences, and checks all six fields, so an empty section shows the loaded defaults
// (quality 30, priority 1, every box on). The rows also show that jpgCmp is held to 1..100, that
// priority 9 loads as -1, that both priority and Priority are read, and that a pair switched fully
// off comes back with its first box on. The later tests save edited preferences back through the
// same store, and point HOME at a temporary folder to check the snapshot folder fallback and the
// folder chooser's results.
TEST(Preferences, EveryBoxFromItsKeyAndOneOfEachPair) {
  struct Case {
    const char* stored;
    bool full, small, bmp, jpg;
    int quality, priority;
  };
  const Case cases[] = {
      {"", true, true, true, true, 30, 1},
      {"snapFullSize=0\nsnapJpg=0\njpgCmp=75\npriority=3\n", false, true, true, false, 75, 3},
      {"snapFullSize=0\nsnapSmallSize=0\nsnapBmp=0\nsnapJpg=0\n", true, false, true, false, 30, 1},
      {"snapSmallSize=0\nsnapBmp=0\njpgCmp=0\nPriority=0\n", true, false, false, true, 1, 0},
      {"jpgCmp=500\npriority=9\n", true, true, true, true, 100, -1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteTextFile(dir.file("s.ini"), std::string("[settings]\n") + c.stored);
    const TPreferences p = LoadPreferences(TSettingsStore(QString::fromStdString(dir.file("s.ini"))));
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(p.FullSize, c.full);
    EXPECT_EQ(p.SmallSize, c.small);
    EXPECT_EQ(p.Bmp, c.bmp);
    EXPECT_EQ(p.Jpg, c.jpg);
    EXPECT_EQ(p.Quality, c.quality);
    EXPECT_EQ(p.Priority, c.priority);
  }
}

TEST(Preferences, SavingWritesEveryKeyAndKeepsAnUnknownPriority) {
  TempDir dir;
  // The stored priority 9 loads as -1, yet the save must leave 9 in the file; FormatCode is not
  // one of the preferences and must survive the save too.
  WriteTextFile(dir.file("s.ini"), "[settings]\nSnapOutPutDir=/old\npriority=9\nFormatCode=203\n");
  TSettingsStore settings(QString::fromStdString(dir.file("s.ini")));
  TPreferences p = LoadPreferences(settings);
  // An empty folder is saved as TSettingsStore::DefaultClipyard() rather than as an empty path.
  p.SnapFolder.clear();
  p.Jpg = false;
  p.Quality = 55;
  ASSERT_TRUE(SavePreferences(settings, p));
  EXPECT_EQ(settings.SnapOutPutDir(), TSettingsStore::DefaultClipyard());
  EXPECT_FALSE(settings.SnapJpg());
  // Bmp was never touched, so only Jpg of that pair goes off.
  EXPECT_TRUE(settings.SnapBmp());
  EXPECT_EQ(settings.JpgCmp(), 55);
  EXPECT_EQ(settings.Priority(), 9);
  EXPECT_EQ(settings.FormatCode(), 203);
  // DefaultPreferences differs from what an empty file loads in the first test: SmallSize off and
  // quality 20 instead of 30.
  const TPreferences d = DefaultPreferences();
  EXPECT_EQ(std::tuple(d.FullSize, d.SmallSize, d.Bmp, d.Jpg, d.Quality, d.Priority),
            std::tuple(true, false, true, false, 20, 1));
}

TEST(Preferences, SnapshotFolders) {
  TempDir home, dir;
  // HOME is pointed at a temporary folder so the fallback folder "clipyard" is made there, and the
  // old value is put back at the end.
  const QByteArray oldHome = qgetenv("HOME");
  qputenv("HOME", QByteArray::fromStdString(home.path()));
  TSettingsStore settings(QString::fromStdString(dir.file("s.ini")));
  const QString writable = QString::fromStdString(dir.path());
  const QString clipyard = QString::fromStdString(home.file("clipyard"));

  // Showing replaces a folder that cannot be written, and stores the replacement.
  settings.SetSnapOutPutDir("/proc/no/such/folder");
  EXPECT_EQ(UsableSnapFolder(settings), clipyard);
  EXPECT_EQ(settings.SnapOutPutDir(), clipyard);
  EXPECT_TRUE(QDir(clipyard).exists());
  settings.SetSnapOutPutDir(writable);
  EXPECT_EQ(UsableSnapFolder(settings), writable);

  struct Case {
    const char* chosen;
    bool changed;
    QString folder, message;
  };
  // An empty choice changes nothing and says nothing; a missing path is refused with a message and
  // leaves the store as it was; /proc exists but cannot be written, so the message names the login
  // and the folder falls back to clipyard, which is stored.
  const Case cases[] = {
      {"", false, "", ""},
      {"/ab", false, "", "The path /ab is not a valid directory."},
      {"/proc", true, clipyard,
       "You login as " + TGlobalObject::GetLoginName().trimmed() +
           " .You don't have permission to write to directory:/proc"},
  };
  for (const Case& c : cases) {
    // Each case starts from the writable folder so one case's stored result cannot reach the next.
    settings.SetSnapOutPutDir(writable);
    const TFolderChoice choice = ChooseSnapFolder(settings, writable, c.chosen);
    EXPECT_EQ(choice.Changed, c.changed) << c.chosen;
    EXPECT_EQ(choice.Folder, c.folder) << c.chosen;
    EXPECT_EQ(choice.Message, c.message) << c.chosen;
    EXPECT_EQ(settings.SnapOutPutDir(), c.changed ? c.folder : writable) << c.chosen;
  }
  // The temporary HOME exists and is writable, so it is taken and stored without a message.
  const QString other = QString::fromStdString(home.path());
  const TFolderChoice taken = ChooseSnapFolder(settings, writable, other);
  EXPECT_TRUE(taken.Changed && taken.Message.isEmpty());
  EXPECT_EQ(settings.SnapOutPutDir(), other);
  qputenv("HOME", oldHome);
}

}  // namespace
