// The preferences dialog: what it shows, the pair rules, Default, OK and
// Cancel, the snapshot folder's buttons.
#include <fstream>
#include <sstream>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include "UiTestSupport.h"
#include "ui/dialogs/PreferenceDialog.h"
#include "ui/mainwindow/MainWindow.h"

namespace {

// Reads the whole file as raw bytes, so a test can prove that Cancel or a refused OK left the
// settings file byte-for-byte unchanged, not just that its keys parse the same.
std::string ReadBytes(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PreferenceDialogTest : public UiTest {
 protected:
  // Looks a child up by object name. A missing child is recorded as a failure naming it, but the
  // test goes on and the caller still gets the null pointer.
  template <typename T>
  static T* Find(QWidget* dialog, const char* name) {
    T* w = dialog->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  static bool Checked(QWidget* dialog, const char* name) { return Find<QCheckBox>(dialog, name)->isChecked(); }
  // Takes any QAbstractButton, so check boxes, radio buttons and push buttons share one helper. A
  // real mouse click emits clicked(), so the dialog's own handlers run, which setChecked() alone
  // would not do.
  static void Click(QWidget* dialog, const char* name) {
    QTest::mouseClick(Find<QAbstractButton>(dialog, name), Qt::LeftButton);
  }
};

// With no settings file yet, the first showing fills every control with its defaults.
TEST_F(PreferenceDialogTest, FirstShowingShowsTheDefaults) {
  TGlobalObject global;
  TfrmPreference dialog(global);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Preference");
  // ~/clipyard is made for the snapshots and stored.
  const QString clipyard = HomeDir() + "/clipyard";
  EXPECT_EQ(Find<QLineEdit>(&dialog, "edtSnapDirectory")->text(), clipyard);
  // A fresh store reads the file, showing the folder was written at first showing, before any OK.
  EXPECT_EQ(TSettingsStore(SettingsFile()).SnapOutPutDir(), clipyard);
  for (const char* box : {"ckFullSize", "ckSmallSize", "ckBmp", "ckJpg"}) EXPECT_TRUE(Checked(&dialog, box)) << box;
  // The first showing gives 30, while Default gives 20 (see DefaultThenCancelChangesNothing), so
  // the two sets of defaults are not the same.
  EXPECT_EQ(Find<QSpinBox>(&dialog, "spedCmp")->value(), 30);
  EXPECT_EQ(Find<QSlider>(&dialog, "trcCmp")->value(), 30);
  EXPECT_TRUE(Find<QSpinBox>(&dialog, "spedCmp")->isEnabled());
  EXPECT_EQ(dialog.PriorityIndex(), 1);
  EXPECT_TRUE(Find<QRadioButton>(&dialog, "rbNormal")->isChecked());
  EXPECT_EQ(Find<QGroupBox>(&dialog, "rdGrpPriority")->title(), "Work priority");
  // Uses findChild directly, so each missing button fails only its own check, tagged with its
  // name.
  for (const char* name : {"btnOpen", "btnBrows", "btnOk", "btnCancel", "btnDefault"})
    EXPECT_NE(dialog.findChild<QPushButton*>(name), nullptr) << name;
  EXPECT_FALSE(Find<QSpinBox>(&dialog, "spedCmp")->toolTip().isEmpty());
}

TEST_F(PreferenceDialogTest, OneSizeAndOneFormatStayChecked) {
  TGlobalObject global;
  TfrmPreference dialog(global);
  dialog.show();
  // Each step is one box clicked, then the expected state of the four boxes and of the quality
  // slider and field.
  struct Step {
    const char* click;
    bool full, small, bmp, jpg, quality;
  };
  // Trace from all four checked: FullSize unchecks; SmallSize would leave no size, so it comes
  // back checked; Jpg unchecks and greys out quality; Bmp would leave no format, so it comes back;
  // Jpg rechecks and re-enables quality; Bmp then unchecks, because Jpg is now the one format
  // left.
  const Step steps[] = {
      {"ckFullSize", false, true, true, true, true},
      {"ckSmallSize", false, true, true, true, true},  // the last size is checked again
      {"ckJpg", false, true, true, false, false},      // unchecking JPG disables the quality
      {"ckBmp", false, true, true, false, false},      // the last format is checked again
      {"ckJpg", false, true, true, true, true},
      {"ckBmp", false, true, false, true, true},
  };
  for (const Step& s : steps) {
    Click(&dialog, s.click);
    // Set after the click, so every expectation below in this iteration names the step's box.
    SCOPED_TRACE(s.click);
    EXPECT_EQ(Checked(&dialog, "ckFullSize"), s.full);
    EXPECT_EQ(Checked(&dialog, "ckSmallSize"), s.small);
    EXPECT_EQ(Checked(&dialog, "ckBmp"), s.bmp);
    EXPECT_EQ(Checked(&dialog, "ckJpg"), s.jpg);
    EXPECT_EQ(Find<QSlider>(&dialog, "trcCmp")->isEnabled(), s.quality);
    EXPECT_EQ(Find<QSpinBox>(&dialog, "spedCmp")->isEnabled(), s.quality);
  }
  // Slider and field follow each other.
  Find<QSlider>(&dialog, "trcCmp")->setValue(64);
  EXPECT_EQ(Find<QSpinBox>(&dialog, "spedCmp")->value(), 64);
  Find<QSpinBox>(&dialog, "spedCmp")->setValue(12);
  EXPECT_EQ(Find<QSlider>(&dialog, "trcCmp")->value(), 12);
  Click(&dialog, "rbLowest");
  // OK hides the dialog and writes every value at once. Nothing here is stored before this click.
  Click(&dialog, "btnOk");
  EXPECT_FALSE(dialog.isVisible());
  TSettingsStore settings(SettingsFile());
  EXPECT_EQ(std::tuple(settings.SnapFullSize(), settings.SnapSmallSize(), settings.SnapBmp(), settings.SnapJpg()),
            std::tuple(false, true, false, true));
  EXPECT_EQ(settings.JpgCmp(), 12);
  // Choosing rbLowest stores 3, while the first showing's rbNormal has PriorityIndex 1.
  EXPECT_EQ(settings.Priority(), 3);
}

TEST_F(PreferenceDialogTest, DefaultThenCancelChangesNothing) {
  // Stored values all differ from Default's, so every control visibly changes when Default is
  // pressed.
  WriteSettings("[settings]\nSnapOutPutDir=" + HomeDir().toStdString() +
                "\nsnapSmallSize=1\nsnapJpg=1\njpgCmp=80\npriority=0\n");
  // Taken before the dialog exists. SnapOutPutDir is already set, so showing the dialog is also
  // expected to leave the file untouched.
  const std::string before = ReadBytes(SettingsFile());
  TGlobalObject global;
  TfrmPreference dialog(global);
  dialog.show();
  // Default changes only the controls: full size and BMP on, small size and JPG off, quality 20.
  Click(&dialog, "btnDefault");
  EXPECT_EQ(Find<QLineEdit>(&dialog, "edtSnapDirectory")->text(), HomeDir() + "/clipyard");
  EXPECT_TRUE(Checked(&dialog, "ckFullSize"));
  EXPECT_FALSE(Checked(&dialog, "ckSmallSize"));
  EXPECT_TRUE(Checked(&dialog, "ckBmp"));
  EXPECT_FALSE(Checked(&dialog, "ckJpg"));
  EXPECT_EQ(Find<QSpinBox>(&dialog, "spedCmp")->value(), 20);
  EXPECT_EQ(dialog.PriorityIndex(), 1);
  Click(&dialog, "btnCancel");
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(ReadBytes(SettingsFile()), before);
  // Escape is Cancel too.
  dialog.show();
  Click(&dialog, "btnDefault");
  // Escape on a QDialog calls reject(), so it must behave like the Cancel button.
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(ReadBytes(SettingsFile()), before);
}

TEST_F(PreferenceDialogTest, EveryShowingSetsEveryBoxFromItsKey) {
  // Only the folder is stored, so every other control shows the value for a missing key: ckBmp
  // checked.
  WriteSettings("[settings]\nSnapOutPutDir=" + HomeDir().toStdString() + "\n");
  TGlobalObject global;
  TfrmPreference dialog(global);
  dialog.show();
  EXPECT_TRUE(Checked(&dialog, "ckBmp"));
  // Hides without saving, so the next show() loads the keys again.
  dialog.reject();
  // Stored 0 since: the box shows unchecked and OK keeps the 0.
  TSettingsStore settings(SettingsFile());
  // Written behind the dialog's back, between two showings.
  settings.SetSnapBmp(false);
  settings.SetSnapSmallSize(false);
  settings.SetPriority(7);
  dialog.show();
  EXPECT_FALSE(Checked(&dialog, "ckBmp"));
  EXPECT_FALSE(Checked(&dialog, "ckSmallSize"));
  EXPECT_TRUE(Checked(&dialog, "ckJpg"));
  // 7 matches no radio button, so none is checked and the index is -1.
  EXPECT_EQ(dialog.PriorityIndex(), -1);
  // Return on the focused OK button accepts, just as a click does.
  QTest::keyClick(Find<QPushButton>(&dialog, "btnOk"), Qt::Key_Return);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(settings.SnapBmp());
  EXPECT_FALSE(settings.SnapSmallSize());
  EXPECT_EQ(settings.Priority(), 7);  // a value the list does not know is kept
}

TEST_F(PreferenceDialogTest, SnapshotFolderButtons) {
  WriteSettings("[settings]\nSnapOutPutDir=" + HomeDir().toStdString() + "\n");
  TGlobalObject global;
  TfrmPreference dialog(global);
  dialog.show();
  auto* folder = Find<QLineEdit>(&dialog, "edtSnapDirectory");

  files.NextFolder = "/ab";  // too short to be a folder here
  // The chooser starts in the field's folder. An answer that is not a usable folder shows one
  // Warning and leaves the field as it was.
  Click(&dialog, "btnBrows");
  EXPECT_EQ(files.LastStart, HomeDir());
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Caption, "Warning");
  EXPECT_EQ(messages.Shown[0].Text, "The path /ab is not a valid directory.");
  EXPECT_EQ(folder->text(), HomeDir());

  // Cleared so each step counts only its own messages.
  messages.Shown.clear();
  files.NextFolder = ConfigDir();
  Click(&dialog, "btnBrows");
  EXPECT_TRUE(messages.Shown.empty());
  EXPECT_EQ(folder->text(), ConfigDir());
  EXPECT_EQ(TSettingsStore(SettingsFile()).SnapOutPutDir(), ConfigDir());  // at once, before OK

  files.NextFolder = "/proc";
  Click(&dialog, "btnBrows");
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_TRUE(messages.Shown[0].Text.startsWith("You login as "));
  EXPECT_TRUE(messages.Shown[0].Text.endsWith(" .You don't have permission to write to directory:/proc"));
  // After an unwritable choice, the field falls back to HomeDir()/clipyard, not to the previously
  // chosen ConfigDir().
  EXPECT_EQ(folder->text(), HomeDir() + "/clipyard");

  // Open hands the field's current folder to the desktop.
  Click(&dialog, "btnOpen");
  EXPECT_EQ(desktop.Opened, QStringList{HomeDir() + "/clipyard"});
  Click(&dialog, "btnCancel");
  // Folders taken through Brows stay taken.
  EXPECT_EQ(TSettingsStore(SettingsFile()).SnapOutPutDir(), HomeDir() + "/clipyard");
}

// The rules for a new file's tracks: shown from the settings, written on OK
// with the others, reset by Default; a language the box cannot read keeps
// the dialog open.
TEST_F(PreferenceDialogTest, TrackRulesLoadedSavedAndDefaulted) {
  // The audio languages are stored without spaces; subtitles are "all"; both check-box keys are
  // on.
  WriteSettings("[settings]\nSnapOutPutDir=" + HomeDir().toStdString() +
                "\nTrackAudio=languages\nTrackAudioLanguages=ger,eng\nTrackSubtitles=all\n"
                "BurnForcedSubtitles=1\nKeepSoundAsIs=1\n");
  TGlobalObject global;
  TfrmPreference dialog(global);
  dialog.show();
  // Everything fits at the first size.
  EXPECT_LE(dialog.minimumSizeHint().width(), dialog.width());
  EXPECT_LE(dialog.minimumSizeHint().height(), dialog.height());
  auto* audio = Find<QComboBox>(&dialog, "cmbTrackAudio");
  auto* audioLanguages = Find<QLineEdit>(&dialog, "edtAudioLanguages");
  auto* subtitles = Find<QComboBox>(&dialog, "cmbTrackSubtitles");
  auto* subtitleLanguages = Find<QLineEdit>(&dialog, "edtSubtitleLanguages");
  EXPECT_EQ(audio->currentText(), "Preferred languages");
  // Shown with a space after each comma; OK stores them back without spaces.
  EXPECT_EQ(audioLanguages->text(), "ger, eng");
  EXPECT_TRUE(audioLanguages->isEnabled());
  EXPECT_EQ(subtitles->currentText(), "All");
  // Only "Preferred languages" enables a language field; "All" leaves it disabled.
  EXPECT_FALSE(subtitleLanguages->isEnabled());
  EXPECT_TRUE(Checked(&dialog, "ckBurnForced"));
  EXPECT_TRUE(Checked(&dialog, "ckKeepSound"));

  // Index 0 is "First" (saved as "first"), and subtitle index 2 is preferred languages (saved as
  // "languages").
  audio->setCurrentIndex(0);
  EXPECT_FALSE(audioLanguages->isEnabled());
  subtitles->setCurrentIndex(2);
  EXPECT_TRUE(subtitleLanguages->isEnabled());
  subtitleLanguages->setText("fr, Klingonish");
  Find<QCheckBox>(&dialog, "ckKeepSound")->click();
  // Snapshot taken before OK, so the refused OK can be shown to write nothing.
  const std::string before = ReadBytes(SettingsFile());
  Click(&dialog, "btnOk");
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Text,
            "Unknown language: Klingonish. Use three-letter codes such as eng, two-letter codes such as en, or "
            "names.");
  // An unknown language keeps the dialog open, with the single message above.
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(ReadBytes(SettingsFile()), before);

  // Names and two-letter codes are saved as three-letter codes: "fr" becomes "fre" and "German"
  // becomes "ger".
  subtitleLanguages->setText("fr, German");
  Click(&dialog, "btnOk");
  EXPECT_FALSE(dialog.isVisible());
  TSettingsStore settings(SettingsFile());
  EXPECT_EQ(settings.Text(TSetting::TrackAudio), "first");
  EXPECT_EQ(settings.Text(TSetting::TrackAudioLanguages), "ger,eng");  // kept for when they are chosen again
  EXPECT_EQ(settings.Text(TSetting::TrackSubtitles), "languages");
  EXPECT_EQ(settings.Text(TSetting::TrackSubtitleLanguages), "fre,ger");
  EXPECT_TRUE(settings.On(TSetting::BurnForcedSubtitles));
  EXPECT_FALSE(settings.On(TSetting::KeepSoundAsIs));

  // Default: first sound, no subtitles, both boxes off; written only by OK.
  dialog.show();
  // Showing again reloads the saved "fre,ger" and shows it with a space.
  EXPECT_EQ(subtitleLanguages->text(), "fre, ger");
  Click(&dialog, "btnDefault");
  EXPECT_EQ(audio->currentText(), "First");
  EXPECT_EQ(subtitles->currentText(), "None");
  EXPECT_EQ(audioLanguages->text(), "");
  EXPECT_EQ(subtitleLanguages->text(), "");
  EXPECT_FALSE(Checked(&dialog, "ckBurnForced"));
  EXPECT_FALSE(Checked(&dialog, "ckKeepSound"));
  // Default has not written anything yet; the file still holds the earlier OK's "languages".
  EXPECT_EQ(settings.Text(TSetting::TrackSubtitles), "languages");
  Click(&dialog, "btnOk");
  EXPECT_EQ(settings.Text(TSetting::TrackSubtitles), "none");
  EXPECT_EQ(settings.Text(TSetting::TrackSubtitleLanguages), "");
  EXPECT_FALSE(settings.On(TSetting::BurnForcedSubtitles));
}

TEST_F(PreferenceDialogTest, TheMainWindowMakesItOnce) {
  TfrmMain window;
  window.show();
  QTest::mouseClick(window.findChild<QToolButton*>("menubtnPreference"), Qt::LeftButton);
  // The dialog is found as a child of the window, which is where the second click looks for it
  // too.
  auto* dialog = window.findChild<TfrmPreference*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(dialog->isModal());
  dialog->reject();
  QTest::mouseClick(window.findChild<QToolButton*>("menubtnPreference"), Qt::LeftButton);
  // The second click shows the same dialog again rather than creating another.
  EXPECT_EQ(window.findChildren<TfrmPreference*>().size(), 1);
  EXPECT_TRUE(dialog->isVisible());
  dialog->reject();
  messages.DefaultAnswer = true;
}

}  // namespace
