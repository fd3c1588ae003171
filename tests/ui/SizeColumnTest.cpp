// The file list's estimated sizes: filled in for the checked files, estimated
// again when the format or a file's edits change, and asked for a choice the
// output settings dialog has not saved.
#include <QHeaderView>
#include <QRegularExpression>
#include <QSignalSpy>

#include "UiTestSupport.h"
#include "jobs/RunEstimate.h"
#include "jobs/settings/FormatCatalogue.h"
#include "jobs/settings/FormatChoice.h"
#include "jobs/settings/GlobalObject.h"
#include "jobs/settings/SettingsStore.h"
#include "ui/mainwindow/FileAdder.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/SizeColumn.h"
#include "ui/models/FileListModel.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FormatBox.h"

namespace {

class SizeColumnTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    out_ = std::make_unique<TempDir>();
    WriteSettings("[settings]\nOutPutDir=" + out_->path() + "\nFormatCode=400\nFormatName=" +
                  FormatCaption(400).toStdString() + "\n");
  }
  static QString Text(TfrmMain& window, int row) {
    return window.Files().data(window.Files().index(row, TFileListModel::colEstimate), Qt::DisplayRole).toString();
  }
  static QString Tip(TfrmMain& window, int row) {
    return window.Files().data(window.Files().index(row, TFileListModel::colEstimate), Qt::ToolTipRole).toString();
  }
  // Waits until the row shows an estimate; returns its bytes from the tip.
  static qint64 WaitForEstimate(TfrmMain& window, int row) {
    const QString waiting = QString::fromUtf8("…");
    EXPECT_TRUE(WaitUntil([&] { return !Text(window, row).isEmpty() && Text(window, row) != waiting; }, 180000))
        << "row " << row << " shows \"" << Text(window, row).toStdString() << "\"";
    QString tip = Tip(window, row);
    tip.remove(QRegularExpression("[^0-9]"));
    return tip.toLongLong();
  }
  std::unique_ptr<TempDir> out_;
};

}  // namespace

TEST_F(SizeColumnTest, FillsInForCheckedFilesAndFollowsTheirChanges) {
  TfrmMain window;
  window.show();
  window.Sizes().Estimator().Priority = tpNormal;  // the test waits for it
  const QString video = QString::fromStdString(FixturePath("h264_aac.mkv"));
  const QString audio = QString::fromStdString(FixturePath("tone.mp3"));
  files.NextFiles = {video, audio};
  window.btnAddClick();
  ASSERT_TRUE(WaitUntil([&] { return !window.Adder().Busy(); }));
  TFileListModel& list = window.Files();
  ASSERT_EQ(list.Count(), 2);

  // At the first size, every column shows without scrolling sideways.
  auto* view = window.findChild<TFileListView*>("lvFIles");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(window.size(), QSize(914, 566));
  EXPECT_EQ(list.headerData(TFileListModel::colEstimate, Qt::Horizontal, Qt::DisplayRole).toString(), "Est. Size");
  EXPECT_LE(view->header()->length(), view->viewport()->width());
  EXPECT_GE(view->header()->sectionSize(TFileListModel::colSource), 100);

  const qint64 videoBytes = WaitForEstimate(window, 0);
  const qint64 audioBytes = WaitForEstimate(window, 1);
  EXPECT_GT(videoBytes, audioBytes);
  EXPECT_GT(audioBytes, 0);
  EXPECT_EQ(Text(window, 0), SizeText(videoBytes));
  EXPECT_TRUE(messages.Shown.empty());

  // Unchecked: no estimate; checked again: the known one at once.
  list.setData(list.index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
  ASSERT_TRUE(WaitUntil([&] { return Text(window, 1).isEmpty(); }));
  list.setData(list.index(1, 0), Qt::Checked, Qt::CheckStateRole);
  ASSERT_TRUE(WaitUntil([&] { return !Text(window, 1).isEmpty(); }));
  EXPECT_EQ(Text(window, 1), SizeText(audioBytes));

  // A trimmed file is estimated again, smaller.
  list.Record(0).TrimLength = 1'000'000;
  list.RecordChanged(0);
  ASSERT_TRUE(WaitUntil([&] { return Text(window, 0) == QString::fromUtf8("…"); }));
  const qint64 trimmedBytes = WaitForEstimate(window, 0);
  EXPECT_LT(trimmedBytes, videoBytes * 2 / 3);

  // Another format: both are estimated for it.
  auto* box = window.findChild<TFormatBox*>();
  ASSERT_NE(box, nullptr);
  emit box->EntryChosen(405, FormatCaption(405));
  EXPECT_EQ(window.Settings().FormatCode(), 405);
  ASSERT_TRUE(WaitUntil([&] { return Text(window, 1) == QString::fromUtf8("…"); }));
  EXPECT_GT(WaitForEstimate(window, 1), 0);
  EXPECT_GT(WaitForEstimate(window, 0), 0);
}

// The settings dialog asks about a choice it has not saved: the answer comes
// with the key it was given, and a larger frame makes a larger file.
TEST_F(SizeColumnTest, EstimatesAChoiceThatIsNotSaved) {
  TfrmMain window;
  window.show();
  window.Sizes().Estimator().Priority = tpNormal;
  TProfileStore profile(window.Global().ProfileFile());
  TFormatChoice choice = ReadFormatChoice(window.Settings().Ini(), profile, 400);
  EXPECT_TRUE(window.EstimateCurrentFile(choice).isEmpty()) << "no file";

  files.NextFiles = {QString::fromStdString(FixturePath("h264_aac.mkv"))};
  window.btnAddClick();
  ASSERT_TRUE(WaitUntil([&] { return !window.Adder().Busy(); }));
  const qint64 listed = WaitForEstimate(window, 0);

  QSignalSpy answers(&window.Sizes(), &TSizeColumn::Estimated);
  auto answerFor = [&](const QString& key) -> qint64 {
    EXPECT_TRUE(WaitUntil([&] {
      for (const QList<QVariant>& a : answers)
        if (a[0].toString() == key) return true;
      return false;
    }, 180000));
    for (const QList<QVariant>& a : answers)
      if (a[0].toString() == key) return a[1].toLongLong();
    return -2;
  };
  // The saved choice itself: the listed estimate, from what is known.
  EXPECT_EQ(answerFor(window.EstimateCurrentFile(choice)), listed);
  choice.VideoSize = "1280x720";
  const qint64 bigger = answerFor(window.EstimateCurrentFile(choice));
  EXPECT_GT(bigger, listed);
  EXPECT_EQ(Text(window, 0), SizeText(listed)) << "the list keeps the saved choice's estimate";
}
