/*
 * Shows what a probe reads from one media file. The name, duration and container are at the top,
 * the first real video stream and the first audio stream fill read-only boxes, and two tables list
 * every stream and every chapter. ShowFile drives everything: it empties all boxes, loads the
 * player libraries when needed and probes the file. On the first failure it shows only the reason
 * in lblReadError; otherwise it fills the boxes and hands the same probe to FillTables. The static
 * helpers turn raw probe values into the shown text, and each one returns an empty string for an
 * unknown value.
 */
#include "ui/dialogs/FileInfo.h"

#include <cmath>
#include <exception>

#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "jobs/StreamFacts.h"
#include "media/loader/FFmpegLoader.h"
#include "media/probe/AVProbe.h"

namespace {

// Each box is a child of its group box, so Qt deletes it with the dialog; the object name lets the
// box be found by name.
QLineEdit* InfoBox(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setReadOnly(true);
  // The tooltip background, as the design has it.
  QPalette p = e->palette();
  p.setColor(QPalette::Base, p.color(QPalette::ToolTipBase));
  p.setColor(QPalette::Text, p.color(QPalette::ToolTipText));
  e->setPalette(p);
  return e;
}

// A value of zero or less counts as unknown, so a missing bit rate shows an empty box rather than
// "0".
QString Number(int64_t value) { return value > 0 ? QString::number(value) : QString(); }

// A read-only table that the keyboard reaches and walks row by row.
QTableWidget* InfoTable(QWidget* parent, const char* name, const QStringList& headings) {
  // The table starts with no rows and has one column per heading; FillTables sets the row count
  // later.
  auto* t = new QTableWidget(0, static_cast<int>(headings.size()), parent);
  t->setObjectName(name);
  t->setHorizontalHeaderLabels(headings);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  // Without this, Tab would move from cell to cell and trap the focus inside the table.
  t->setTabKeyNavigation(false);
  t->setWordWrap(false);
  t->verticalHeader()->setVisible(false);
  t->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  t->horizontalHeader()->setStretchLastSection(true);
  t->horizontalHeader()->setHighlightSections(false);
  return t;
}

void SetRow(QTableWidget* t, int row, const QStringList& cells) {
  for (int c = 0; c < cells.size(); ++c) {
    auto* item = new QTableWidgetItem(cells[c]);
    // Long titles are cut by the column; the whole text is a hover away.
    item->setToolTip(cells[c]);
    // The table takes ownership of each new item and replaces any item already in that cell.
    t->setItem(row, c, item);
  }
}

// Whole rates as integers ("25"), others with two decimals ("29.97").
QString RateText(int num, int den) {
  // A zero or negative numerator or denominator means there is no usable rate, so the box stays
  // empty.
  if (num <= 0 || den <= 0) return {};
  // For example, 50/2 gives "25", while 30000/1001 fails this test and gives "29.97".
  if (num % den == 0) return QString::number(num / den);
  return QString::number(static_cast<double>(num) / den, 'f', 2);
}

}  // namespace

TfrmFileInfo::TfrmFileInfo(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("frmFileInfo");
  setWindowTitle(tr("File information"));
  auto* layout = new QVBoxLayout(this);

  auto* file = new QFormLayout;
  lblSourceName = new QLabel(this);
  lblSourceName->setObjectName("lblSourceName");
  lblSourceName->setMinimumWidth(270);
  lblSourceName->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lblFileLength = new QLabel(this);
  lblFileLength->setObjectName("lblFileLength");
  file->addRow(new QLabel(tr("File Name:"), this), lblSourceName);
  file->addRow(new QLabel(tr("Duration:"), this), lblFileLength);
  layout->addLayout(file);
  lblReadError = new QLabel(this);
  lblReadError->setObjectName("lblReadError");
  lblReadError->setWordWrap(true);
  // Hidden until ShowFile finds a problem; ClearBoxes hides it again on every showing.
  lblReadError->setVisible(false);
  layout->addWidget(lblReadError);

  grpVideo = new QGroupBox(tr("Video "), this);
  auto* video = new QFormLayout(grpVideo);
  edtFormat = InfoBox(grpVideo, "edtFormat");
  edtResloution = InfoBox(grpVideo, "edtResloution");
  edtBitRate = InfoBox(grpVideo, "edtBitRate");
  edtFrameRate = InfoBox(grpVideo, "edtFrameRate");
  edtTotalFrame = InfoBox(grpVideo, "edtTotalFrame");
  video->addRow(tr("Format:"), edtFormat);
  video->addRow(tr("Resolution:"), edtResloution);
  video->addRow(tr("Bit Rate:"), edtBitRate);
  video->addRow(tr("Frame Rate:"), edtFrameRate);
  video->addRow(tr("Total Frame:"), edtTotalFrame);

  grpAudio = new QGroupBox(tr("Audio"), this);
  auto* audio = new QFormLayout(grpAudio);
  edtAudioForamt = InfoBox(grpAudio, "edtAudioForamt");
  edtAudioBitRate = InfoBox(grpAudio, "edtAudioBitRate");
  edtSampleRate = InfoBox(grpAudio, "edtSampleRate");
  edtChannel = InfoBox(grpAudio, "edtChannel");
  audio->addRow(tr("Format:"), edtAudioForamt);
  audio->addRow(tr("Bit Rate:"), edtAudioBitRate);
  audio->addRow(tr("Sample Rate:"), edtSampleRate);
  audio->addRow(tr("Channel:"), edtChannel);
  // Side by side, so the tables below get the height.
  auto* groups = new QHBoxLayout;
  groups->addWidget(grpVideo, 1);
  groups->addWidget(grpAudio, 1);
  layout->addLayout(groups);

  tblStreams = InfoTable(this, "tblStreams", {"#", tr("Kind"), tr("Codec"), tr("Language"), tr("Title"), tr("Details"), tr("Flags")});
  auto* streamsLabel = new QLabel(tr("&Streams:"), this);
  streamsLabel->setBuddy(tblStreams);
  layout->addWidget(streamsLabel);
  // Stretch 3 against 1 for the chapters table gives the streams table three quarters of any extra
  // height.
  layout->addWidget(tblStreams, 3);
  tblChapters = InfoTable(this, "tblChapters", {tr("Start"), tr("End"), tr("Title")});
  auto* chaptersLabel = new QLabel(tr("&Chapters:"), this);
  chaptersLabel->setBuddy(tblChapters);
  layout->addWidget(chaptersLabel);
  layout->addWidget(tblChapters, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btn1 = new QPushButton(tr("&Ok"), this);
  btn1->setObjectName("btn1");
  btn1->setDefault(true);
  buttons->addWidget(btn1);
  layout->addLayout(buttons);
  connect(btn1, &QPushButton::clicked, this, &QDialog::accept);
}

QString TfrmFileInfo::SourceNameText(const QString& path) {
  // For example, a 60-character path ending in "movie.mp4" becomes its first 40 characters, "..",
  // ".mp4" and two blanks, 48 characters in all. A path without an extension gets no dot after the
  // "..".
  if (path.size() < 46) return path;
  const QString suffix = QFileInfo(path).suffix();
  return path.left(40) + ".." + (suffix.isEmpty() ? QString() : "." + suffix) + "  ";
}

QString TfrmFileInfo::DurationText(int64_t durationUs) {
  // A negative duration means unknown and shows nothing; zero shows "0.000 Second".
  if (durationUs < 0) return {};
  // "%.3d" pads the milliseconds to three digits, so 83005000 µs gives "83.005" and not "83.5".
  return tr("%1 Second").arg(QString::asprintf("%lld.%.3d", static_cast<long long>(durationUs / 1000000),
                                                  static_cast<int>(durationUs / 1000 % 1000)));
}

QString TfrmFileInfo::AudioFormatText(const QString& description) {
  const int at = description.indexOf("Audio:");
  if (at < 0) return {};
  // Six is the length of "Audio:", so from points just past the colon; at most one blank after it
  // is skipped.
  int from = at + 6;
  if (from < description.size() && description[from] == ' ') ++from;
  const int comma = description.indexOf(',', from);
  const int lineEnd = description.indexOf('\n', from);
  int to = comma < 0 ? description.size() : comma;
  // The text ends at the first comma or line break after from, whichever comes first, and at the
  // end of the description when neither follows. For example, "Audio: aac (LC), 48000 Hz" gives
  // "aac (LC)".
  if (lineEnd >= 0 && lineEnd < to) to = lineEnd;
  return description.mid(from, to - from).trimmed();
}

void TfrmFileInfo::ClearBoxes() {
  for (QLabel* l : {lblSourceName, lblFileLength, lblReadError}) l->clear();
  lblReadError->setVisible(false);
  for (QLineEdit* e : {edtFormat, edtResloution, edtBitRate, edtFrameRate, edtTotalFrame, edtAudioForamt,
                       edtAudioBitRate, edtSampleRate, edtChannel})
    e->clear();
  // Setting the row count to zero deletes the previous file's items.
  tblStreams->setRowCount(0);
  tblChapters->setRowCount(0);
}

void TfrmFileInfo::FillTables(TCustomAVProbe& probe) {
  const std::vector<TStreamEntry> streams = probe.StreamEntries();
  // The row count is set before the loop, so every SetRow call below writes to an existing row.
  tblStreams->setRowCount(static_cast<int>(streams.size()));
  for (int row = 0; row < tblStreams->rowCount(); ++row) {
    // StreamFacts turns each probe entry into the seven column strings that SetRow writes in
    // order.
    const TStreamFacts f = StreamFacts(streams[static_cast<size_t>(row)]);
    SetRow(tblStreams, row, {f.Index, f.Kind, f.Codec, f.Language, f.Title, f.Details, f.Flags});
  }
  const std::vector<TChapterEntry> chapters = probe.Chapters();
  tblChapters->setRowCount(static_cast<int>(chapters.size()));
  for (int row = 0; row < tblChapters->rowCount(); ++row) {
    const TChapterFacts f = ChapterFacts(chapters[static_cast<size_t>(row)]);
    SetRow(tblChapters, row, {f.Start, f.End, f.Title});
  }
}

void TfrmFileInfo::ShowFile(const QString& file) {
  // Wide enough for the streams table's seven columns; the tables take any
  // height the window is given.
  resize(914, 566);
  // Mend: a file that cannot be read must not show the previous file's values.
  ClearBoxes();
  // An empty name leaves every box cleared and the error line hidden.
  if (file.isEmpty()) return;
  lblSourceName->setText(SourceNameText(file));
  // The tooltip holds the full path whenever SourceNameText has shortened it.
  lblSourceName->setToolTip(file);
  TAVProbe probe;
  QString problem;
  try {
    // The checks run in order and the first failure sets problem: the libraries are loaded only
    // when they are not loaded yet, then the file is probed, then a file with no streams is
    // refused. Each failure takes its text from the step that failed.
    if (!AreLoaded(PlayerLibraries) && !LoadLibrarySet(PlayerLibraries))
      problem = QString::fromStdString(GetLastErrMsg());
    else if (!probe.LoadFile(file.toStdString()))
      problem = QString::fromStdString(probe.LastErrMsg());
    else if (probe.StreamCount() <= 0)
      problem = tr("It holds no streams.");
  } catch (const std::exception& e) {
    // An exception from loading or probing becomes the shown reason and does not leave the dialog.
    problem = QString::fromUtf8(e.what());
  }
  // On failure the boxes and tables stay empty, so nothing from an earlier file remains.
  if (!problem.isEmpty()) {
    lblReadError->setText(tr("The file could not be read as video or audio: %1").arg(problem));
    lblReadError->setVisible(true);
    return;
  }

  TFileStreamInfo fileInfo;
  probe.GetFileStreamInfo(fileInfo);
  lblFileLength->setText(DurationText(fileInfo.Duration));
  edtFormat->setText(QString::fromStdString(probe.GetFormatName()));

  // The first moving picture: cover art is no video.
  for (int i = 0; i < probe.StreamCount(); ++i) {
    // The loop skips anything that is not a video stream, and skips attached pictures such as
    // cover art. It fills the boxes from the first stream left and stops; with no such stream the
    // video boxes stay empty.
    if (!probe.IsVideoStream(i)) continue;
    TVideoStreamInfo v;
    probe.GetVideoStreamInfo(i, v);
    if (v.AttachedPicture) continue;
    // The size is shown only when both sides are known, so a 0x0 stream leaves the box empty.
    if (v.Width > 0 && v.Height > 0) edtResloution->setText(QString("%1x%2").arg(v.Width).arg(v.Height));
    edtBitRate->setText(Number(v.BitRate));
    edtFrameRate->setText(RateText(v.FrameRateNum, v.FrameRateDen));
    edtTotalFrame->setText(Number(v.FrameCount));
    break;
  }
  // A negative index means the file has no audio stream, and the audio boxes stay empty.
  if (probe.FirstAudioStream() >= 0) {
    TAudioStreamInfo a;
    probe.GetAudioStreamInfo(probe.FirstAudioStream(), a);
    edtAudioBitRate->setText(Number(a.BitRate));
    edtSampleRate->setText(Number(a.SampleRate));
    edtChannel->setText(Number(a.Channels));
    // The codec name is not among the stream fields read above, so it is cut from the first
    // "Audio:" in the probe's description text.
    edtAudioForamt->setText(AudioFormatText(QString::fromStdString(probe.GetInfoText())));
  }
  // FillTables reuses the open probe rather than reading the file again.
  FillTables(probe);
}
