// The file information window ("Video &Information"): what the probe knows
// of one file, its name, duration and container, the first video stream's
// size, bit rate, frame rate and frame count, and the first audio stream's
// codec, bit rate, sample rate and channels; below them every stream and
// every chapter. Made once and kept; every showing probes the file again and
// starts from empty boxes.
#pragma once

#include <cstdint>

#include <QDialog>
#include <QString>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TCustomAVProbe;

class TfrmFileInfo : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmFileInfo(QWidget* parent = nullptr);

  // Empties every box, then fills them from file (nothing for an empty
  // name). A file that cannot be read says so. Show the window after it.
  void ShowFile(const QString& file);

  // The name as the window shows it: whole below 46 characters, else the
  // first 40, "..", the extension and two blanks.
  static QString SourceNameText(const QString& path);
  // Microseconds as "83.456 Second".
  static QString DurationText(int64_t durationUs);
  // In a file description, what follows the first "Audio:" and its blank up
  // to the next ",".
  static QString AudioFormatText(const QString& description);

 private:
  void ClearBoxes();
  void FillTables(TCustomAVProbe& probe);

  QLabel* lblSourceName;
  QLabel* lblFileLength;
  QLabel* lblReadError;
  QGroupBox* grpVideo;
  QLineEdit* edtFormat;
  QLineEdit* edtResloution;
  QLineEdit* edtBitRate;
  QLineEdit* edtFrameRate;
  QLineEdit* edtTotalFrame;
  QGroupBox* grpAudio;
  QLineEdit* edtAudioForamt;
  QLineEdit* edtAudioBitRate;
  QLineEdit* edtSampleRate;
  QLineEdit* edtChannel;
  QTableWidget* tblStreams;   // one row per stream: #, kind, codec, language, title, details, flags
  QTableWidget* tblChapters;  // one row per chapter: start, end, title
  QPushButton* btn1;
};
