// The watermark dialog "Water Mark": the selected file's text and picture
// watermarks on a layered view of the playing file. Each item is placed and
// sized on the view and gets its font, colours, opacity and time range; "Ok"
// hands the items, in list order, to the caller for the file's record.
//
// The items are loaded from the record when the dialog is made, whether or
// not the file plays; a picture that cannot be read keeps its row with a
// placeholder of its stored box. The player's pictures reach the view on the
// main thread with their own time, which decides each layer's visibility.
#pragma once

#include <cstdint>
#include <vector>

#include <QDialog>
#include <QImage>

#include "jobs/FilesRecord.h"
#include "jobs/WatermarkItems.h"
#include "media/player/MediaPlay.h"
#include "ui/models/WaterMarkItemModel.h"
#include "ui/widgets/PlayerController.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QToolButton;
class TColorBox;
class TLayer;
class TLayerView;
class TPictureFeed;
class TSettingsStore;
class TTrackBar2;

class TfrmWaterMark : public QDialog {
  Q_OBJECT
 public:
  // record: the selected row's (read only); settings: for "mute", may be
  // null.
  TfrmWaterMark(const TlvFilesRecord& record, TSettingsStore* settings, QWidget* parent = nullptr);
  ~TfrmWaterMark() override;

  // Opens the file in the player; done when the dialog is first shown.
  void Start();
  // The items as "Ok" stores them in WaterMarks, in list order.
  std::vector<TWmRec> WaterMarks() const;
  // Whether the record's items were loaded: only then may WaterMarks
  // replace them.
  bool ItemsLoaded() const { return itemsLoaded_; }

  int ItemCount() const { return items_->Count(); }
  const TWmItemRec& Item(int row) const { return items_->Item(row); }
  int SelectedRow() const;
  void SelectRow(int row);
  TLayerView& View() const { return *ImgView; }
  TMediaPlayer& MediaPlayer() { return control_.Player(); }
  // The time of the picture on the view; -1 before the first.
  int64_t ShownTime() const { return shownTime_; }
  int64_t Duration() const { return control_.DurationUs(); }
  // Whether the player has the file open.
  bool Playing() const { return control_.IsOpen(); }

  // A picture the player shows, with its time (main thread). The feed calls
  // it; tests may call it with pictures of their own.
  void ShowPicture(const QImage& picture, int64_t ptsUs);

  // Commands.
  void btnAddTextClick();
  void btnAddImageClick();
  void btnDeleteClick();
  void btnUpClick();
  void btnDownClick();
  void imgbtnPlayClick();
  void imgbtnpauseClick();
  void StepRangeClick(TWmRangeStep step);

 public slots:
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  QWidget* BuildItemPanel();
  void LoadItems(const std::vector<TWmRec>& marks);
  void AddRow(TWmItemRec item);
  void StopPlayer();
  void UpdateCanvas(const QSize& picture);
  void UpdateControls();
  void LoadItemIntoControls();
  void ShowRange(const TWmRange& range);
  void ApplyVisibility();
  void RenderText(TWmItemRec& item, bool measure);
  QImage LayerContent(const TWmItemRec& item, const QSize& box) const;
  TWmStyle StyleFromControls() const;
  TWmItemRec* Selected();
  // Moves the selected row, and its layer in the drawing order, by delta.
  void MoveSelected(int delta);
  void OpenEditor();
  void CloseEditor();

  // Handlers.
  void MediaPlayerFileOpen(int64_t duration, int frameWidth, int frameHeight, int& screenWidth, int& screenHeight);
  void MediaPlayerState(TPlayState state);
  void FeedPictureShown();
  void lsboxCurrentRowChanged(int row);
  void edt1Edited(const QString& text);
  void LayerClicked(TLayer* layer);
  void LayerDragged(TLayer* layer);
  void LayerResizing(TLayer* layer, const QRect& box);
  void trcTextHorizChange(int value);
  void trcTextVertChange(int value);
  void trcTextTranChange(int value);
  void trcRangeChange();
  void FontChanged();
  void trcPreviewChange();

  TlvFilesRecord record_;
  TWaterMarkItemModel* items_ = nullptr;
  bool itemsLoaded_ = false;
  bool started_ = false, stopped_ = false;
  bool ended_ = false;  // the file played to its end; the bar waits at 0 for Play
  bool loading_ = false;  // controls are being filled from an item
  int64_t shownTime_ = -1;
  TWmRange barShown_;     // the range bar's thumbs as last set or seen

  QLabel* lblTitle = nullptr;
  QListView* lsbox = nullptr;
  QLineEdit* edt1 = nullptr;
  QPushButton* btnAddText = nullptr;
  QPushButton* btnAddImage = nullptr;
  QPushButton* btnDelete = nullptr;
  QPushButton* btnUp = nullptr;
  QPushButton* btnDown = nullptr;
  QSlider* trcTextHoriz = nullptr;
  QSpinBox* edtTextHoriz = nullptr;
  QSlider* trcTextVert = nullptr;
  QSpinBox* edtTextVert = nullptr;
  QSlider* trcTextTran = nullptr;
  QSpinBox* edtTextTran = nullptr;
  TTrackBar2* trcRange = nullptr;
  QLineEdit* edtStart = nullptr;
  QLineEdit* edtEnd = nullptr;
  QToolButton* btnStartUp1 = nullptr;
  QToolButton* btnStartUpStartDown = nullptr;
  QToolButton* btnStartUpEndUp = nullptr;
  QToolButton* btnStartUpEndDown = nullptr;
  QRadioButton* rb1 = nullptr;
  QRadioButton* rb2 = nullptr;
  TColorBox* suiColorBoxbackground = nullptr;
  TColorBox* suiColorBoxcmb = nullptr;
  QFontComboBox* suiFontCmb = nullptr;
  QComboBox* suiFontSizeCmb = nullptr;
  QCheckBox* suiChkBold = nullptr;
  QCheckBox* suiChkItalic = nullptr;
  QCheckBox* suiChkUnderline = nullptr;
  QCheckBox* suiChkStrikeOut = nullptr;
  TLayerView* ImgView = nullptr;
  QLabel* lblStatus = nullptr;
  TTrackBar2* trcPreview = nullptr;
  QToolButton* imgbtnPlay = nullptr;
  QToolButton* imgbtnpause = nullptr;
  QLabel* lblTime = nullptr;
  QLabel* lblPTS = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;
  QList<QWidget*> textControls_;
  QList<QWidget*> itemControls_;

  // The feed outlives the player, whose hook and display it is.
  TPictureFeed* feed_ = nullptr;
  TPlayerController control_;
};
