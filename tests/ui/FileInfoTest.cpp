// The file information window: an mp4 and an mp3 fixture, every box empty
// after a file that is no media, the Part's texts, and "Video &Information"
// opening it from the main window; the streams and chapters tables.
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "UiTestSupport.h"
#include "ui/dialogs/FileInfo.h"
#include "ui/mainwindow/MainWindow.h"

namespace {

class FileInfoTest : public UiTest {
 protected:
  QString Box(const char* name) {
    auto* e = window.findChild<QLineEdit*>(name);
    EXPECT_NE(e, nullptr) << name;
    return e ? e->text() : QString("?");
  }
  QString Label(const char* name) {
    auto* l = window.findChild<QLabel*>(name);
    EXPECT_NE(l, nullptr) << name;
    return l ? l->text() : QString("?");
  }
  // Every cell of a table, row by row.
  std::vector<QStringList> Rows(const char* name) {
    std::vector<QStringList> rows;
    auto* t = window.findChild<QTableWidget*>(name);
    EXPECT_NE(t, nullptr) << name;
    if (!t) return rows;
    for (int r = 0; r < t->rowCount(); ++r) {
      QStringList cells;
      for (int c = 0; c < t->columnCount(); ++c) cells << (t->item(r, c) ? t->item(r, c)->text() : QString("?"));
      rows.push_back(cells);
    }
    return rows;
  }
  TfrmFileInfo window;
};

constexpr const char* kBoxes[] = {"edtFormat",      "edtResloution",   "edtBitRate",    "edtFrameRate", "edtTotalFrame",
                                  "edtAudioForamt", "edtAudioBitRate", "edtSampleRate", "edtChannel"};

}  // namespace

TEST(FileInfoText, NameDurationAndAudioFormatAsThePartSays) {
  EXPECT_EQ(TfrmFileInfo::DurationText(83456789), "83.456 Second");
  EXPECT_EQ(TfrmFileInfo::DurationText(3000), "0.003 Second");
  EXPECT_EQ(TfrmFileInfo::DurationText(-1), "");
  const QString path45 = "/home/someone/videos/holiday/" + QString(12, 'a') + ".mp4";
  ASSERT_EQ(path45.size(), 45);
  EXPECT_EQ(TfrmFileInfo::SourceNameText(path45), path45);
  const QString path46 = path45 + "4";
  EXPECT_EQ(TfrmFileInfo::SourceNameText(path46), path46.left(40) + "...mp44  ");
  EXPECT_EQ(TfrmFileInfo::AudioFormatText("Stream #0, 1/44100: Audio: mp3, 44100 Hz, stereo"), "mp3");
  EXPECT_EQ(TfrmFileInfo::AudioFormatText("Video: h264\nStream #1: Audio: aac (LC), 44100 Hz\n"), "aac (LC)");
  EXPECT_EQ(TfrmFileInfo::AudioFormatText("Video only"), "");
}

TEST_F(FileInfoTest, Mp4ThenMp3ThenNoMedia) {
  const QString mp4 = QString::fromStdString(FixturePath("mpeg4_aac.mp4"));
  window.ShowFile(mp4);
  window.show();
  EXPECT_EQ(window.size(), QSize(914, 566));
  EXPECT_EQ(window.windowTitle(), "File information");
  EXPECT_EQ(Label("lblSourceName"), TfrmFileInfo::SourceNameText(mp4));
  EXPECT_TRUE(Label("lblFileLength").startsWith("3.0")) << Label("lblFileLength").toStdString();
  EXPECT_TRUE(Label("lblFileLength").endsWith(" Second"));
  EXPECT_TRUE(Box("edtFormat").contains("mp4"));
  EXPECT_EQ(Box("edtResloution"), "320x240");
  EXPECT_NEAR(Box("edtBitRate").toDouble(), 400000, 150000);
  EXPECT_EQ(Box("edtFrameRate"), "25");
  EXPECT_EQ(Box("edtTotalFrame"), "75");
  EXPECT_TRUE(Box("edtAudioForamt").startsWith("aac")) << Box("edtAudioForamt").toStdString();
  EXPECT_NEAR(Box("edtAudioBitRate").toDouble(), 128000, 20000);
  EXPECT_EQ(Box("edtSampleRate"), "44100");
  EXPECT_EQ(Box("edtChannel"), "2");
  EXPECT_FALSE(window.findChild<QLabel*>("lblReadError")->isVisible());

  // Sound only: the video boxes are empty.
  window.ShowFile(QString::fromStdString(FixturePath("tone.mp3")));
  EXPECT_EQ(Box("edtFormat"), "mp3");
  for (const char* name : {"edtResloution", "edtBitRate", "edtFrameRate", "edtTotalFrame"})
    EXPECT_EQ(Box(name), "") << name;
  EXPECT_TRUE(Box("edtAudioForamt").startsWith("mp3")) << Box("edtAudioForamt").toStdString();
  EXPECT_EQ(Box("edtSampleRate"), "44100");
  EXPECT_EQ(Box("edtChannel"), "2");

  // Matroska has no frame count: the duration times the rate.
  window.ShowFile(QString::fromStdString(FixturePath("h264_aac.mkv")));
  EXPECT_NEAR(Box("edtTotalFrame").toInt(), 75, 1);

  // Mend: nothing of the previous file stays, and the window says why.
  const QString bad = QString::fromStdString(FixturePath("not_media.mp4"));
  window.ShowFile(bad);
  for (const char* name : kBoxes) EXPECT_EQ(Box(name), "") << name;
  EXPECT_EQ(Label("lblFileLength"), "");
  EXPECT_EQ(Label("lblSourceName"), TfrmFileInfo::SourceNameText(bad));
  auto* error = window.findChild<QLabel*>("lblReadError");
  EXPECT_TRUE(error->isVisible());
  EXPECT_TRUE(error->text().startsWith("The file could not be read")) << error->text().toStdString();

  // Cover art is not the video stream.
  window.ShowFile(QString::fromStdString(FixturePath("cover_art.mp3")));
  EXPECT_FALSE(error->isVisible());
  EXPECT_EQ(Box("edtResloution"), "");
  EXPECT_EQ(Box("edtSampleRate"), "44100");
}

// Below the boxes: every stream with its language, title, details and flags,
// and the chapters; read-only, reached with the keyboard, emptied by a file
// that is no media.
TEST_F(FileInfoTest, StreamsAndChaptersTables) {
  window.ShowFile(QString::fromStdString(FixturePath("tracks.mkv")));
  window.show();
  const std::vector<QStringList> streams = {
      {"0", "Video", "h264", "", "", "320x240", "default"},
      {"1", "Audio", "aac", "eng (English)", "English", "2 channels, stereo, 44100 Hz", "default"},
      {"2", "Audio", "aac", "ger (German)", "Deutsch", "1 channel, mono, 44100 Hz", ""},
      {"3", "Subtitle", "subrip", "eng (English)", "", "text", ""},
      {"4", "Subtitle", "ass", "ger (German)", "Deutsch (styled)", "text", ""},
  };
  EXPECT_EQ(Rows("tblStreams"), streams);
  const std::vector<QStringList> chapters = {{"0:00:00.000", "0:00:03.000", "Opening"},
                                             {"0:00:03.000", "0:00:06.000", "Middle"}};
  EXPECT_EQ(Rows("tblChapters"), chapters);
  // The first sound track still fills the audio boxes.
  EXPECT_EQ(Box("edtChannel"), "2");

  for (const char* name : {"tblStreams", "tblChapters"}) {
    auto* t = window.findChild<QTableWidget*>(name);
    EXPECT_EQ(t->editTriggers(), QAbstractItemView::NoEditTriggers) << name;
    EXPECT_NE(t->focusPolicy() & Qt::TabFocus, 0) << name;
  }
  // The whole title of every stream is readable at the first size.
  auto* table = window.findChild<QTableWidget*>("tblStreams");
  QApplication::processEvents();
  EXPECT_LE(table->horizontalHeader()->length(), table->viewport()->width());
  EXPECT_GE(table->viewport()->height(), table->verticalHeader()->length()) << "every stream shows";

  // Cover art is flagged; a file without chapters has an empty chapter table.
  window.ShowFile(QString::fromStdString(FixturePath("cover_art.mp3")));
  ASSERT_EQ(Rows("tblStreams").size(), 2u);
  EXPECT_EQ(Rows("tblStreams")[1][6], "cover");
  EXPECT_TRUE(Rows("tblChapters").empty());

  window.ShowFile(QString::fromStdString(FixturePath("not_media.mp4")));
  EXPECT_TRUE(Rows("tblStreams").empty());
  EXPECT_TRUE(Rows("tblChapters").empty());
}

TEST_F(FileInfoTest, VideoInformationOpensTheWindowFromTheMainWindow) {
  TfrmMain main;
  main.show();
  main.mniInformationClick();
  auto* info = main.findChild<TfrmFileInfo*>();
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->isVisible());
  EXPECT_TRUE(info->isModal());
  EXPECT_EQ(info->findChild<QLabel*>("lblSourceName")->text(), "");
  info->findChild<QPushButton*>("btn1")->click();
  EXPECT_FALSE(info->isVisible());
  // Made once and kept.
  main.mniInformationClick();
  EXPECT_EQ(main.findChildren<TfrmFileInfo*>().size(), 1);
}
