#include <filesystem>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "UiTestSupport.h"
#include "ui/dialogs/TracksDialog.h"
#include "ui/mainwindow/FileAdder.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/models/FileListModel.h"

namespace {

class TracksDialogTest : public UiTest {};

QStringList Rows(QListWidget* list) {
  QStringList rows;
  for (int i = 0; i < list->count(); ++i)
    rows << (list->item(i)->checkState() == Qt::Checked ? "[x] " : "[ ] ") + list->item(i)->text();
  return rows;
}

}  // namespace

// From the Edit menu: the file's tracks and the subtitle file beside it, the
// rules' choice checked; reordered, checked and a burn-in chosen, Ok stores
// it in the row's record and the dialog shows it again next time.
TEST_F(TracksDialogTest, ChoosesOrdersAndStoresTheTracks) {
  TempDir out;
  WriteSettings("[settings]\nOutPutDir=" + out.path() + "\nFormatCode=402\nmute=1\n");
  Copy("tracks.fr.srt", "tracks.fr.srt");
  TfrmMain window;
  window.show();
  Add(window, {Copy("tracks.mkv", "tracks.mkv")});
  ASSERT_EQ(window.Files().Count(), 1);

  auto* action = window.findChild<QAction*>("mniTracks");
  ASSERT_NE(action, nullptr);
  ASSERT_TRUE(action->isEnabled());
  action->trigger();
  auto* dialog = window.findChild<TfrmTracks*>("frmTracks");
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->isVisible());
  auto* sound = dialog->findChild<QListWidget*>("lstSound");
  auto* subtitles = dialog->findChild<QListWidget*>("lstSubtitles");
  auto* burn = dialog->findChild<QComboBox*>("cmbBurn");
  EXPECT_EQ(Rows(sound).join("\n").toStdString(),
            "[x] #1: English (eng), aac, stereo, 44.1 kHz, \"English\", default\n"
            "[ ] #2: German (ger), aac, mono, 44.1 kHz, \"Deutsch\"");
  EXPECT_EQ(Rows(subtitles).join("\n").toStdString(),
            "[ ] #3: English (eng), subrip, text\n"
            "[ ] #4: German (ger), ass, text, \"Deutsch (styled)\"\n"
            "[ ] tracks.fr.srt: French (fre), subrip, text");
  EXPECT_EQ(burn->count(), 4);
  EXPECT_TRUE(dialog->findChild<QCheckBox*>("chkKeepSound")->isEnabled()) << "Matroska";

  // German first and kept too; the French file kept; the styled German drawn in.
  sound->setCurrentRow(1);
  sound->item(1)->setCheckState(Qt::Checked);
  QTest::mouseClick(dialog->findChild<QPushButton*>("btnUp"), Qt::LeftButton);
  EXPECT_EQ(sound->currentRow(), 0);
  EXPECT_FALSE(dialog->findChild<QPushButton*>("btnUp")->isEnabled());
  subtitles->item(2)->setCheckState(Qt::Checked);
  burn->setCurrentIndex(2);
  QTest::mouseClick(dialog->findChild<QPushButton*>("btnOk"), Qt::LeftButton);

  const TTrackSelection& t = window.Files().Record(0).Tracks;
  EXPECT_TRUE(t.Decided);
  ASSERT_EQ(t.Audio.size(), 2u);
  EXPECT_EQ(t.Audio[0], (TTrackPick{"", 2, "ger"}));
  EXPECT_EQ(t.Audio[1], (TTrackPick{"", 1, "eng"}));
  ASSERT_EQ(t.Subtitles.size(), 1u);
  EXPECT_EQ(t.Subtitles[0], (TTrackPick{QString::fromStdString(Sources().file("tracks.fr.srt")), 0, "fre"}));
  EXPECT_EQ(t.Burn, (TTrackPick{"", 4, "ger"}));

  // Shown again as stored; "Rules" goes back to the rules' choice; Cancel keeps the record.
  QTest::qWait(0);
  action->trigger();
  dialog = window.findChild<TfrmTracks*>("frmTracks");
  ASSERT_NE(dialog, nullptr);
  sound = dialog->findChild<QListWidget*>("lstSound");
  EXPECT_TRUE(Rows(sound)[0].startsWith("[x] #2")) << Rows(sound).join("\n").toStdString();
  EXPECT_EQ(dialog->findChild<QComboBox*>("cmbBurn")->currentIndex(), 2);
  QTest::mouseClick(dialog->findChild<QPushButton*>("btnDefault"), Qt::LeftButton);
  EXPECT_TRUE(Rows(sound)[0].startsWith("[x] #1")) << Rows(sound).join("\n").toStdString();
  QTest::mouseClick(dialog->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
  EXPECT_EQ(window.Files().Record(0).Tracks, t);
}

// A format without subtitle tracks says so; a file that cannot be read is
// refused with the reason.
TEST_F(TracksDialogTest, NotesWhatTheFormatHoldsAndRefusesUnreadableFiles) {
  TfrmTracks avi(TTrackRules{}, ContainerTracks("avi", false, false), "AVI XviD");
  TlvFilesRecord record;
  record.SourceFile = QString::fromStdString(FixturePath("tracks.mkv"));
  ASSERT_TRUE(avi.Start(record));
  EXPECT_TRUE(avi.findChild<QLabel*>("lblNote")->text().contains("holds no subtitles"));
  EXPECT_FALSE(avi.findChild<QCheckBox*>("chkKeepSound")->isEnabled());

  TfrmTracks any(TTrackRules{}, ContainerTracks("matroska", false, false), "MKV");
  record.SourceFile = QString::fromStdString(FixturePath("not_media.mp4"));
  EXPECT_FALSE(any.Start(record));
  EXPECT_FALSE(any.Error().isEmpty());
}
