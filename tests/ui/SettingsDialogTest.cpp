// The output settings dialog driven as a user would: lists and choices from
// the profile and the settings file, key filters and checks, OK and Cancel,
// and a conversion with what OK saved.
#include <fstream>
#include <sstream>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "UiTestSupport.h"
#include "jobs/RunEstimate.h"
#include "jobs/ConversionRun.h"
#include "jobs/JobBuilder.h"
#include "media/common/FFmpegLogger.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/widgets/FormatBox.h"

namespace {

// The exact caption of format 203. ChooseFormat finds it with an exact match and the tests compare
// the format box against it, so a caption change in the format list must be made here too.
const char kH264Caption[] = "H.264/MPEG-4 AVC Video (*.mp4)";

// Reads the whole file in binary mode so that the Cancel tests can compare the settings file byte
// for byte before and after. Any rewrite, even one with the same values, then shows up as a
// difference.
std::string ReadBytes(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Helpers that drive the dialog the way a user would: they find widgets by object name, pick
// items, and read back what OK wrote to the settings file.
class SettingsDialogTest : public UiTest {
 protected:
  // A profile file of the test's own in the settings folder, where it wins
  // over the shipped one.
  void WriteProfile(const std::string& text) const {
    // The file goes into ConfigDir() under kProfileFileName, next to the settings file the fixture
    // writes.
    WriteTextFile((ConfigDir() + "/" + kProfileFileName).toStdString(), text);
  }
  // A missing box is a non-fatal failure that names the box, and the pointer is returned as found.
  // gtest's ASSERT macros only work in functions that return void, which is why EXPECT is used
  // here.
  QComboBox* Box(QWidget* dialog, const char* name) const {
    auto* box = dialog->findChild<QComboBox*>(name);
    EXPECT_NE(box, nullptr) << name;
    return box;
  }
  // findText needs the item's exact text. A fatal assertion in a helper returns only from the
  // helper, so the calling test goes on after a missing item. setCurrentIndex emits the box's
  // index-change signal, so the dialog reacts as it would to a user's pick.
  static void Choose(QComboBox* box, const QString& item) {
    const int index = box->findText(item);
    ASSERT_GE(index, 0) << item.toStdString();
    box->setCurrentIndex(index);
  }
  // Picks a format in the dialog's own list with the keyboard: unfold every
  // group, then Enter on the entry.
  static void ChooseFormat(QWidget* dialog, const QString& caption) {
    // Both the format edit and its drop-down list must exist; every later step works through them.
    auto* edt1 = dialog->findChild<QLineEdit*>("edt1");
    auto* lst1 = dialog->findChild<TFormatList*>("lst1");
    ASSERT_TRUE(edt1 && lst1);
    // F4 in the format edit opens the drop-down list. The assertion after it fails the helper if
    // the list did not appear.
    QTest::keyClick(edt1, Qt::Key_F4);
    ASSERT_TRUE(lst1->isVisible());
    // count() is read again on every pass, so rows that appear after an unfold are still visited.
    // This lets groups inside groups be opened in the same sweep.
    for (int row = 0; row < lst1->count(); ++row) {
      // Treats the model's Lines() as being in the same order as the list's rows, so that row
      // numbers index both.
      const TItemInfo& line = lst1->Model().Lines()[row];
      if (line.IsGroup && line.Folded) {
        lst1->setCurrentRow(row);
        QTest::keyClick(lst1, Qt::Key_Right);
      }
    }
    // Exactly one match is required. If two rows shared a caption, the helper could not tell which
    // one to choose.
    const auto found = lst1->findItems(caption, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << caption.toStdString();
    lst1->setCurrentItem(found[0]);
    // Return on the chosen entry must close the list and put the caption into the edit; the two
    // checks after it confirm both.
    QTest::keyClick(lst1, Qt::Key_Return);
    EXPECT_FALSE(lst1->isVisible());
    EXPECT_EQ(edt1->text(), caption);
  }
  // Opens the settings file anew on each call, so it sees what the dialog last wrote. The
  // "<missing>" default tells an absent key apart from one stored empty.
  QString Stored(const QString& section, const QString& key) const {
    return TIniFile(SettingsFile()).ReadString(section, key, "<missing>");
  }
};

TEST_F(SettingsDialogTest, ShowsTheShippedH264FormatWithItsDefaults) {
  // Only the format is named and no formatInfo203 section exists, so every list shows the
  // profile's defaults.
  WriteSettings(std::string("[settings]\nFormatCode=203\nFormatName=") + kH264Caption + "\n");
  TGlobalObject global;
  TfrmSettings dialog(global);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Settings");
  EXPECT_EQ(dialog.findChild<QLineEdit*>("edt1")->text(), kH264Caption);
  struct Expect {
    const char* box;
    int count;
    const char* shown;
  };
  // Never saved: what the profile's defaults convert with.
  const Expect expected[] = {
      {"cmbVideoSize", 6, "as source"},          {"cmbVideoEncoder", 1, "h264"},
      {"cmbVideoBitRate", 7, "1000"},            {"cmbFrameRate", 6, "as source"},
      {"cmbZoom", 4, "Full screen"},             {"cmbSamplerate", 5, "44100"},
      {"cmbAudioEncoder", 1, "aac"},             {"cmbChannel", 3, "stereo 2 channels"},
      {"cmbAudioBitRate", 7, "128"},             {"cmbVolume", 12, "100%"},
  };
  // Each box is checked for its item count, the text it shows and that it is enabled, so a list
  // that loses an item or gets turned off fails here.
  for (const Expect& e : expected) {
    QComboBox* box = Box(&dialog, e.box);
    EXPECT_EQ(box->count(), e.count) << e.box;
    EXPECT_EQ(box->currentText(), e.shown) << e.box;
    EXPECT_TRUE(box->isEnabled()) << e.box;
  }
  EXPECT_EQ(Box(&dialog, "cmbZoom")->itemText(3), "Center");
  // The figures agree with (1000 + 128) kbit/s × 60 s / 8 = 8460 kB, about 8.5 MB. With video "as
  // source", only the audio's 128 × 60 / 8 = 960 kB, shown as 1.0 MB, is counted.
  EXPECT_EQ(dialog.findChild<QLabel*>("lblSizeEstimate")->text(), QString::fromUtf8("≈ 8.5 MB per minute"));
  Choose(Box(&dialog, "cmbVideoBitRate"), "as source");
  EXPECT_EQ(dialog.findChild<QLabel*>("lblSizeEstimate")->text(),
            QString::fromUtf8("≈ 1.0 MB per minute plus the source's video"));
  for (const char* name : {"imgbtn1", "lst1", "btnDefault", "btnOk", "btnCancel", "grpVideo", "grpAudio"})
    EXPECT_NE(dialog.findChild<QWidget*>(name), nullptr) << name;
  // The "&" makes O the Alt shortcut letter. Because the button is the default, Enter in the
  // dialog presses it.
  EXPECT_EQ(dialog.findChild<QPushButton*>("btnOk")->text(), "&Ok");
  EXPECT_TRUE(dialog.findChild<QPushButton*>("btnOk")->isDefault());
}

TEST_F(SettingsDialogTest, AFormatWithoutAudioEncoderDisablesTheAudioControls) {
  // This profile section has no AudioEncoder key, and that is what turns the five audio lists off
  // while the video lists stay on.
  WriteProfile("[formatInfo203]\nVideoSize=320x240,640x480\nVideoEncoder=mpeg-4\nVideoBitRate=256,512\n"
               "FrameRate=25\nSampleRate=22050,44100\nChannel=as source,mono 1 channel\n");
  WriteSettings(std::string("[settings]\nFormatCode=203\nFormatName=") + kH264Caption + "\n");
  TGlobalObject global;
  TfrmSettings dialog(global);
  dialog.show();
  for (const char* name : {"cmbSamplerate", "cmbAudioEncoder", "cmbChannel", "cmbAudioBitRate", "cmbVolume"})
    EXPECT_FALSE(Box(&dialog, name)->isEnabled()) << name;
  for (const char* name : {"cmbVideoSize", "cmbVideoEncoder", "cmbVideoBitRate", "cmbFrameRate", "cmbZoom"})
    EXPECT_TRUE(Box(&dialog, name)->isEnabled()) << name;
  // OK with the audio lists off must still close the dialog without any message.
  QTest::mouseClick(dialog.findChild<QPushButton*>("btnOk"), Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_TRUE(messages.Shown.empty());
  // Each of the three off lists is stored with index -1, yet the sample rate is stored with index
  // 0. paraAudioEncoder is not written at all.
  for (const char* key : {"iAudioEncoder", "iAudioBitRate", "iVolume"}) EXPECT_EQ(Stored("formatInfo203", key), "-1") << key;
  EXPECT_EQ(Stored("formatInfo203", "iSampleRate"), "0");
  EXPECT_EQ(Stored("formatInfo203", "paraAudioEncoder"), "<missing>");
  // The shown name "mpeg-4" is stored under the name the conversions use, "mpeg4".
  EXPECT_EQ(Stored("formatInfo203", "paraVideoEncoder"), "mpeg4");
}

TEST_F(SettingsDialogTest, KeyFiltersAndChecksWhenLeavingABox) {
  WriteSettings(std::string("[settings]\nFormatCode=203\nFormatName=") + kH264Caption + "\n");
  TGlobalObject global;
  TfrmSettings dialog(global);
  dialog.show();
  QComboBox* size = Box(&dialog, "cmbVideoSize");
  QComboBox* videoRate = Box(&dialog, "cmbVideoBitRate");

  // Letters and a second "x" never reach the frame size; a number box says why it drops a key.
  size->lineEdit()->clear();
  // The letters and the second "x" are dropped as they are typed. "321xx2a41" keeps 3, 2, 1, x, 2,
  // 4, 1, giving "321x241", and the size box shows no message.
  QTest::keyClicks(size, "321xx2a41");
  EXPECT_EQ(size->currentText(), "321x241");
  EXPECT_TRUE(messages.Shown.empty());
  videoRate->lineEdit()->clear();
  // The number box drops the "." from "7.5", leaving "75", and says why exactly once.
  QTest::keyClicks(videoRate, "7.5");
  EXPECT_EQ(videoRate->currentText(), "75");
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Text, "Please enter numerical.");

  // Leaving the frame size for another box corrects it to even numbers.
  messages.Shown.clear();
  // Focus only moves inside an active window. Without activating the dialog and waiting for the
  // size box to hold focus, the check on leaving the box would never run.
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  size->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return size->hasFocus(); }, 2000));
  // Leaving the size box checks it: the odd 321 and 241 come down to 320 and 240. One "Input
  // Error!" message gives the corrected value.
  videoRate->setFocus();
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Caption, "Input Error!");
  EXPECT_EQ(messages.Shown[0].Text, "Frame Size must be a multiple of 2.\nThe correct value:320x240");
  EXPECT_EQ(size->currentText(), "320x240");

  // A value that is no number: the message, then the list's second item.
  messages.Shown.clear();
  // A leading minus makes the value invalid rather than odd. The exit check is called directly,
  // and the box falls back to the list's second item.
  size->setEditText("-320x240");
  dialog.cmbVideoSizeExit();
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Text, "Frame Size is not a valid value!");
  EXPECT_EQ(size->currentText(), "320x240");
  messages.Shown.clear();
  // The same fallback holds for the sample rate: "fast" is refused and the second item, 22050, is
  // shown.
  Box(&dialog, "cmbSamplerate")->setEditText("fast");
  dialog.cmbSamplerateExit();
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Text, "Audio SampleRate is not a valid value!");
  EXPECT_EQ(Box(&dialog, "cmbSamplerate")->currentText(), "22050");
}

TEST_F(SettingsDialogTest, OkWritesTheMappedChoicesAndMakesTheFormatCurrent) {
  // The profile's paraLevel and paraCoder are copied into the settings. paraGop=abc is not a whole
  // number, so it is logged once and not written.
  WriteProfile("[formatInfo203]\nVideoSize=as source,320x240\nVideoEncoder=mpeg-4,h264\nVideoBitRate=256,512\n"
               "FrameRate=as source,25\nSampleRate=as source,44100\nAudioEncoder=aac,gsm\nAudioBitRate=64,128\n"
               "Channel=as source,mono 1 channel,stereo 2 channels\nVolume=50%,100%,150%\n"
               "paraLevel=30\nparaGop=abc\nparaCoder=1\n");
  TfrmMain window;
  window.show();
  // In place of the window's log, which takes every line.
  std::vector<std::string> logged;
  FFLogger().SetOnLog([&](TFFBaseComponent*, uint32_t, TLogLevel, const std::string& line) { logged.push_back(line); });
  // The options button opens the dialog as a modal child of the window, which findChild then
  // locates.
  QTest::mouseClick(window.findChild<QPushButton*>("btnOptions"), Qt::LeftButton);
  auto* dialog = window.findChild<TfrmSettings*>();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->isVisible());
  EXPECT_TRUE(dialog->isModal());
  ChooseFormat(dialog, kH264Caption);
  EXPECT_EQ(dialog->ChosenCode(), 203);
  Choose(Box(dialog, "cmbVideoEncoder"), "h264");
  Choose(Box(dialog, "cmbVideoSize"), "320x240");
  Choose(Box(dialog, "cmbAudioEncoder"), "gsm");
  Choose(Box(dialog, "cmbChannel"), "stereo 2 channels");
  Choose(Box(dialog, "cmbVolume"), "100%");
  Choose(Box(dialog, "cmbZoom"), "Center");
  // Enter is OK.
  QTest::keyClick(Box(dialog, "cmbVolume"), Qt::Key_Return);
  EXPECT_FALSE(dialog->isVisible());
  FFLogger().SetOnLog(nullptr);

  // The i keys hold list positions and the para keys hold what conversions get, and the two can
  // differ. Channel index 2 is stored with paraChannel 1, sample-rate index 0 with 8000, and
  // volume index 1 ("100%") with 256.
  const std::map<QString, QString> expected = {
      {"Description", kH264Caption}, {"iVideoSize", "1"},       {"iVideoBitRate", "0"},   {"iVideoEncoder", "1"},
      {"iFrameRate", "0"},           {"iSampleRate", "0"},      {"iAudioBitRate", "0"},   {"iChannel", "2"},
      {"iVolume", "1"},              {"iAudioEncoder", "1"},    {"paraVideoSize", "320x240"},
      {"paraVideoBitRate", "256"},   {"paraFrameRate", "as source"}, {"paraZoom", "center"},
      {"paraVideoEncoder", "libx264"}, {"paraLevel", "30"},     {"paraCoder", "1"},
      {"paraSampleRate", "8000"},    {"paraAudioBitRate", "64"}, {"paraChannel", "1"},
      {"paraVolume", "256"},         {"paraAudioEncoder", "libgsm"},
      // H.264 can take a quality or a size as well: its rate choice is kept.
      {"paraRateMode", "bitrate"},   {"paraQuality", "23"},     {"paraSpeed", "medium"},
      {"paraTargetSize", "100"}};
  std::map<QString, QString> written;
  TIniFile ini(SettingsFile());
  for (const QString& key : ini.SectionKeys("formatInfo203")) written[key] = ini.ReadString("formatInfo203", key, "");
  // The whole section is compared as a map, so any extra key, paraGop included, fails the test.
  EXPECT_EQ(written, expected);
  EXPECT_EQ(window.Settings().FormatCode(), 203);
  EXPECT_EQ(window.Settings().FormatName(), kH264Caption);
  // The main window shows the new format and the dialog's folding.
  EXPECT_EQ(window.findChild<QLineEdit*>("edt1")->text(), kH264Caption);
  // The main window takes over the folding left by the dialog: group 2 was unfolded in
  // ChooseFormat.
  EXPECT_FALSE(window.Settings().GroupFolded(2));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("\"paraGop\" of profile section formatInfo203 is not a whole number"), std::string::npos);

  // Created once and kept; every showing reloads from the file.
  window.Settings().Ini().WriteString("formatInfo203", "iVolume", "2");
  QTest::mouseClick(window.findChild<QPushButton*>("btnOptions"), Qt::LeftButton);
  EXPECT_EQ(window.findChildren<TfrmSettings*>().size(), 1);
  EXPECT_EQ(Box(dialog, "cmbVolume")->currentText(), "150%");
  dialog->reject();
  messages.DefaultAnswer = true;
}

TEST_F(SettingsDialogTest, CancelAndRefusedValuesLeaveTheFileAsItWas) {
  WriteSettings(std::string("[settings]\nFormatCode=203\nFormatName=") + kH264Caption +
                "\n[formatInfo203]\niVideoSize=1\nparaVideoSize=320x240\n");
  const std::string before = ReadBytes(SettingsFile());
  TGlobalObject global;
  TfrmSettings dialog(global);
  dialog.show();
  // Picking another format, changing a list and pressing Default are all thrown away by Escape.
  // The file bytes must be unchanged.
  ChooseFormat(&dialog, "AVI Video (*.avi)");
  Choose(Box(&dialog, "cmbAudioEncoder"), "mp2");
  dialog.btnDefaultClick();
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(ReadBytes(SettingsFile()), before);

  // OK with a value no check lets through: the message, the dialog stays,
  // the value stays for mending, and nothing is written.
  dialog.show();
  // Showing the dialog again reloads format 203 from the file, not the AVI format left by the
  // cancelled session.
  EXPECT_EQ(dialog.ChosenCode(), 203);
  // setEditText passes no key filter, so "12k" reaches the OK check. The check refuses it, keeps
  // the dialog open with the text as typed, and writes nothing.
  Box(&dialog, "cmbAudioBitRate")->setEditText("12k");
  QTest::mouseClick(dialog.findChild<QPushButton*>("btnOk"), Qt::LeftButton);
  EXPECT_TRUE(dialog.isVisible());
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Text, "Audio BitRate is not a valid value!");
  EXPECT_EQ(Box(&dialog, "cmbAudioBitRate")->currentText(), "12k");
  EXPECT_EQ(ReadBytes(SettingsFile()), before);
  QTest::mouseClick(dialog.findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(ReadBytes(SettingsFile()), before);
}

TEST_F(SettingsDialogTest, TypedValuesAndCenterSurviveAReload) {
  // Index -1 with a para value stands for a typed value that is not in the list; the dialog must
  // show 720x400 and 900 as they were stored.
  WriteSettings(std::string("[settings]\nFormatCode=203\nFormatName=") + kH264Caption +
                "\n[formatInfo203]\niVideoSize=-1\nparaVideoSize=720x400\niVideoBitRate=-1\nparaVideoBitRate=900\n"
                "paraZoom=center\n[formatInfo204]\nparaZoom=wide\n");
  TGlobalObject global;
  TfrmSettings dialog(global);
  dialog.show();
  auto check = [&] {
    EXPECT_EQ(Box(&dialog, "cmbVideoSize")->currentText(), "720x400");
    EXPECT_EQ(Box(&dialog, "cmbVideoBitRate")->currentText(), "900");
    EXPECT_EQ(Box(&dialog, "cmbZoom")->currentText(), "Center");
  };
  check();
  // Another format and back: the same rule as at showing.
  ChooseFormat(&dialog, "AVI Video (*.avi)");
  EXPECT_EQ(Box(&dialog, "cmbZoom")->currentIndex(), -1);  // "wide" is no item, but kept
  EXPECT_EQ(Box(&dialog, "cmbZoom")->placeholderText(), "wide");
  ChooseFormat(&dialog, kH264Caption);
  check();
  // btnOkClick saves without the mouse. The stored index stays -1 because 720x400 is still not a
  // list item.
  dialog.btnOkClick();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(Stored("formatInfo203", "iVideoSize"), "-1");
  EXPECT_EQ(Stored("formatInfo203", "paraVideoSize"), "720x400");
  EXPECT_EQ(Stored("formatInfo203", "paraVideoBitRate"), "900");
  EXPECT_EQ(Stored("formatInfo203", "paraZoom"), "center");
  // An unknown stored zoom is written back as it was.
  dialog.show();
  ChooseFormat(&dialog, "AVI Video (*.avi)");
  dialog.btnOkClick();
  EXPECT_EQ(Stored("formatInfo204", "paraZoom"), "wide");
  // OK also makes the format shown in the dialog the current one in the settings.
  EXPECT_EQ(Stored("settings", "FormatCode"), "204");
}

// Each modern format opens in the dialog with its lists and stores its
// encoders as the conversions name them.
TEST_F(SettingsDialogTest, ModernFormatsShowAndStoreTheirChoices) {
  // A nullptr encoder means the list is expected to be off and the para key not written at all.
  struct Case {
    int code;
    const char *videoEncoder, *audioEncoder;  // shown; nullptr: the list is off
    const char *storedVideo, *storedAudio;    // nullptr: not written
  };
  const Case table[] = {
      {400, "h264", "aac", "libx264", "libfaac"},       {401, "h265", "aac", "libx265", "libfaac"},
      {402, "h265", "aac", "libx265", "libfaac"},       {403, "av1", "opus", "libsvtav1", "libopus"},
      {404, "av1", "opus", "libsvtav1", "libopus"},     {405, "vp9", "opus", "libvpx-vp9", "libopus"},
      {406, "copy", "copy", "copy", "copy"},            {407, "copy", "copy", "copy", "copy"},
      {408, nullptr, "opus", nullptr, "libopus"},       {409, nullptr, "flac", nullptr, "flac"},
      {410, "gif", nullptr, "gif", nullptr},
  };
  TGlobalObject global;
  TfrmSettings dialog(global);
  dialog.show();
  // One dialog serves every case. OK hides it, so it is shown again at the end of each pass.
  for (const Case& c : table) {
    SCOPED_TRACE(c.code);
    const QString section = QString("formatInfo%1").arg(c.code);
    ChooseFormat(&dialog, FormatCaption(c.code));
    EXPECT_EQ(dialog.ChosenCode(), c.code);
    QComboBox* video = Box(&dialog, "cmbVideoEncoder");
    QComboBox* audio = Box(&dialog, "cmbAudioEncoder");
    EXPECT_EQ(video->isEnabled(), c.videoEncoder != nullptr);
    EXPECT_EQ(audio->isEnabled(), c.audioEncoder != nullptr);
    if (c.videoEncoder) {
      EXPECT_EQ(video->currentText(), c.videoEncoder);
    }
    if (c.audioEncoder) {
      EXPECT_EQ(audio->currentText(), c.audioEncoder);
    }
    dialog.btnOkClick();
    // If OK was refused, the last message text is added to the failure for diagnosis.
    ASSERT_FALSE(dialog.isVisible()) << (messages.Shown.empty() ? "" : messages.Shown.back().Text.toStdString());
    EXPECT_EQ(Stored("settings", "FormatCode"), QString::number(c.code));
    EXPECT_EQ(Stored(section, "paraVideoEncoder"), c.storedVideo ? c.storedVideo : "<missing>");
    EXPECT_EQ(Stored(section, "paraAudioEncoder"), c.storedAudio ? c.storedAudio : "<missing>");
    dialog.show();
  }
  EXPECT_TRUE(messages.Shown.empty());
}

// The rate control shows the format's own quality and speed, offers the
// encoder's modes only, counts the bit-rate box only for a bit rate, and
// stores and shows again what was chosen.
TEST_F(SettingsDialogTest, RateControlShowsAndStoresQualityBitRateOrTargetSize) {
  TGlobalObject global;
  TfrmSettings dialog(global);
  dialog.show();
  auto* mode = Box(&dialog, "cmbRateMode");
  auto* speed = Box(&dialog, "cmbSpeed");
  auto* quality = dialog.findChild<QSpinBox*>("spnQuality");
  auto* target = dialog.findChild<QDoubleSpinBox*>("spnTargetSize");
  ASSERT_TRUE(mode && speed && quality && target);
  // Format 403 opens in Quality mode with its own value 30 in the range 1 to 63 and speed 8. The
  // bit-rate box is off because the mode is not a bit rate.
  ChooseFormat(&dialog, FormatCaption(403));
  EXPECT_EQ(mode->currentText(), "Quality");
  EXPECT_EQ(quality->value(), 30);
  EXPECT_EQ(quality->minimum(), 1);
  EXPECT_EQ(quality->maximum(), 63);
  EXPECT_EQ(speed->currentText(), "8");
  EXPECT_TRUE(quality->isVisibleTo(&dialog));
  EXPECT_FALSE(target->isVisibleTo(&dialog));
  EXPECT_FALSE(Box(&dialog, "cmbVideoBitRate")->isEnabled());

  // Choosing "Target size" swaps which spin box is visible. The estimate then equals the target,
  // "≈ 42 MB per file".
  Choose(mode, "Target size");
  EXPECT_TRUE(target->isVisibleTo(&dialog));
  EXPECT_FALSE(quality->isVisibleTo(&dialog));
  target->setValue(42);
  Choose(speed, "6");
  EXPECT_EQ(dialog.findChild<QLabel*>("lblSizeEstimate")->text(), "≈ 42 MB per file");
  dialog.btnOkClick();
  ASSERT_FALSE(dialog.isVisible());
  // The mode is stored as "size", together with the target and the speed.
  EXPECT_EQ(Stored("formatInfo403", "paraRateMode"), "size");
  EXPECT_EQ(Stored("formatInfo403", "paraTargetSize"), "42");
  EXPECT_EQ(Stored("formatInfo403", "paraSpeed"), "6");

  // Showing the dialog again restores the stored mode and target. Switching to "Bit rate" turns
  // the bit-rate box back on.
  dialog.show();
  EXPECT_EQ(mode->currentText(), "Target size");
  EXPECT_EQ(target->value(), 42);
  Choose(mode, "Bit rate");
  EXPECT_TRUE(Box(&dialog, "cmbVideoBitRate")->isEnabled());
  // GIF has a fixed way of its own; MPEG-4 takes a bit rate or a size, no quality.
  ChooseFormat(&dialog, FormatCaption(410));
  EXPECT_FALSE(mode->isEnabled());
  ChooseFormat(&dialog, FormatCaption(202));
  EXPECT_TRUE(mode->isEnabled());
  QStringList modes;
  for (int i = 0; i < mode->count(); ++i) modes << mode->itemText(i);
  EXPECT_EQ(modes, QStringList({"Bit rate", "Target size"}));
  EXPECT_FALSE(speed->isEnabled());
  dialog.reject();
}

// A quality has no size of its own: the dialog asks for an estimate of the
// choice as it stands (not saved) once it settles, and shows only the answer
// to its latest question.
TEST_F(SettingsDialogTest, AQualityAsksForTheSelectedFilesEstimate) {
  TGlobalObject global;
  TfrmSettings dialog(global);
  std::vector<TFormatChoice> asked;
  // The hook records each choice it is asked about and answers with a tag "q1", "q2" and so on.
  // Only the tag of the latest question is taken later.
  dialog.RequestEstimate = [&](const TFormatChoice& choice) {
    asked.push_back(choice);
    return QString("q%1").arg(asked.size());
  };
  dialog.show();
  ChooseFormat(&dialog, FormatCaption(401));
  auto* label = dialog.findChild<QLabel*>("lblSizeEstimate");
  EXPECT_EQ(label->text(), "Estimating the size…");
  dialog.findChild<QSpinBox*>("spnQuality")->setValue(20);
  // The question is asked only once the choice settles, so QTRY_VERIFY waits for it instead of
  // checking at once.
  QTRY_VERIFY(!asked.empty());
  EXPECT_EQ(asked.back().Code, 401);
  EXPECT_EQ(asked.back().Rate.Mode, TRateMode::Quality);
  EXPECT_EQ(asked.back().Rate.Quality, 20);
  EXPECT_EQ(asked.back().VideoEncoder, "libx265");
  // An answer whose tag is not the latest question's is ignored, and the label keeps waiting.
  dialog.EstimateArrived("q0", 1, "");  // an older question's answer
  EXPECT_EQ(label->text(), "Estimating the size…");
  // The matching answer of 12300000 bytes is shown through SizeText for the selected file.
  dialog.EstimateArrived(QString("q%1").arg(asked.size()), 12300000, "");
  EXPECT_EQ(label->text(), "≈ " + SizeText(12300000) + " for the selected file");
  dialog.reject();
}

TEST_F(SettingsDialogTest, EncodersTheLibrariesLackAreGreyedWithTheirReplacement) {
  WriteSettings("[settings]\nFormatCode=202\nFormatName=MPEG-4 Video (*.mp4)\n");
  LoadSystemLibraries();
  TGlobalObject global;
  TfrmSettings dialog(global);
  // The resolver reports only libx264 as missing and names mpeg4 in its place. Every other encoder
  // resolves to itself.
  dialog.SetEncoderResolver([](const QString& name, bool, QString* why) {
    if (name != "libx264") return name;
    *why = "replaced";
    return QString("mpeg4");
  });
  dialog.show();
  QComboBox* encoders = Box(&dialog, "cmbVideoEncoder");
  const int h264 = encoders->findText("h264");
  ASSERT_GE(h264, 0);
  // A missing encoder stays in the list but gets a foreground colour and a tooltip naming its
  // replacement. An encoder that is present gets neither.
  EXPECT_TRUE(encoders->itemData(h264, Qt::ForegroundRole).isValid());
  EXPECT_EQ(encoders->itemData(h264, Qt::ToolTipRole).toString(),
            "Not in the media libraries here: conversions use \"mpeg4\" instead");
  const int mpeg4 = encoders->findText("mpeg-4");
  EXPECT_FALSE(encoders->itemData(mpeg4, Qt::ForegroundRole).isValid());
  EXPECT_TRUE(encoders->itemData(mpeg4, Qt::ToolTipRole).toString().isEmpty());
  // Choosing the greyed item carries its tooltip onto the box itself.
  encoders->setCurrentIndex(h264);
  EXPECT_EQ(encoders->toolTip(), "Not in the media libraries here: conversions use \"mpeg4\" instead");
}

TEST_F(SettingsDialogTest, AConversionAfterOkUsesTheSavedChoices) {
  LoadSystemLibraries();
  WriteSettings(std::string("[settings]\nFormatCode=203\nFormatName=") + kH264Caption + "\n");
  TGlobalObject global;
  TfrmSettings dialog(global);
  dialog.show();
  Choose(Box(&dialog, "cmbVideoSize"), "480x360");
  Choose(Box(&dialog, "cmbVideoBitRate"), "384");
  Choose(Box(&dialog, "cmbChannel"), "mono 1 channel");
  dialog.btnOkClick();
  ASSERT_FALSE(dialog.isVisible());

  TempDir out;
  // A job builder reading the same two files the dialog used, so the conversion can only reflect
  // what OK saved.
  TSettingsStore settings(global.SettingsFile());
  TProfileStore profile(global.ProfileFile());
  TMessageJobQuestions questions(nullptr);
  TJobBuilder builder(settings, profile, questions);
  builder.SetOutputFolder(QString::fromStdString(out.path()));
  TConversionRun run;
  TlvFilesRecord record;
  record.SourceFile = QString::fromStdString(FixturePath("mpeg4_aac.mp4"));
  record.TrimLength = 1000000;
  ASSERT_TRUE(run.AddFile(builder, record, settings.FormatCode()));
  run.Run(1);
  ASSERT_EQ(run.Files().size(), 1u);
  // The run's own message is added to the failure if the file was not converted.
  ASSERT_EQ(run.Files()[0].Outcome, TRunOutcome::Converted) << run.Files()[0].Message;
  const ProbedFile probed = ProbeWithReference(run.Files()[0].Output);
  const auto* video = probed.Stream("video");
  const auto* audio = probed.Stream("audio");
  ASSERT_TRUE(video && audio);
  // The saved choices appear in the output: h264 at 480x360, and aac with one channel from "mono 1
  // channel".
  EXPECT_EQ(video->at("codec_name"), "h264");
  EXPECT_EQ(video->at("width"), "480");
  EXPECT_EQ(video->at("height"), "360");
  EXPECT_EQ(audio->at("codec_name"), "aac");
  EXPECT_EQ(audio->at("channels"), "1");
}

}  // namespace
