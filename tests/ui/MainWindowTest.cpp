/*
 * Tests the main window and the dialogs it opens, on top of the UiTest fixture. That fixture
 * supplies recording fakes for message boxes (messages), folder and file pickers (files), the
 * desktop opener (desktop) and optical-disc detection (disc), along with a settings file and the
 * WaitUntil and RunProcess helpers. Each test builds a fresh window and drives it with QTest keys
 * and clicks or with direct slot calls. It then checks widgets found by object name, the stored
 * settings, and what the fakes recorded. Tests that close a main window first set
 * messages.DefaultAnswer to true, so the exit question is answered yes.
 */
#include <QApplication>
#include <QDialog>
#include <QToolButton>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "UiTestSupport.h"
#include "jobs/settings/GlobalObject.h"
#include "jobs/settings/SettingsStore.h"
#include "media/common/FFmpegException.h"
#include "ui/app/Application.h"
#include "ui/app/SlotGuard.h"
#include "ui/dialogs/FolderChooser.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/platform/DesktopServices.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FormatBox.h"
#include "ui/widgets/TrackBar2.h"

namespace {

// Adds nothing to UiTest; it only groups these tests under their own name.
class MainWindowTest : public UiTest {};

// Looks a descendant up by object name. A missing one is a non-fatal failure that names it, and
// the function then returns nullptr while the test carries on.
template <typename T>
T* Find(QWidget* window, const char* name) {
  T* child = window->findChild<T*>(name);
  EXPECT_NE(child, nullptr) << name;
  return child;
}

}  // namespace

TEST_F(MainWindowTest, FirstStart) {
  // The default output folder cannot be made: the home fallback is used and
  // written back.
  WriteSettings("[settings]\nOutPutDir=/proc/no/such/folder\nvolume=200\n");
  // Settings are written before construction because the window reads them while it is built.
  TfrmMain window;
  window.show();
  auto* edt1 = Find<QLineEdit>(&window, "edt1");
  EXPECT_EQ(edt1->text(), "Apple iPod Video MPEG-4 Movie (*.mp4)");
  EXPECT_TRUE(window.windowTitle().startsWith("Tolvane DOR 3ER Ozidururo"));
  // The desktop shows "title — display name" unless they are the same.
  EXPECT_EQ(QApplication::applicationDisplayName(), window.windowTitle());
  EXPECT_EQ(Find<QLabel>(&window, "lbl_appname")->text(),
            window.Global().ProductName() + TGlobalObject::ReadFileVersion());
  // The stored folder under /proc cannot be created, so the window falls back to this folder under
  // the home directory and saves it.
  QString fallback = HomeDir() + "/clipyard";
  EXPECT_EQ(window.Settings().OutPutDir(), fallback);
  EXPECT_EQ(Find<QLineEdit>(&window, "edDirectory")->text(), fallback);
  // The stored volume of 200 is not shown as is; the bar reads 64.
  EXPECT_EQ(Find<TTrackBar2>(&window, "trcVolume")->PositionL(), 64);
  // With no format stored, the code is 1, which matches the default caption in edt1.
  EXPECT_EQ(window.Settings().FormatCode(), 1);
  EXPECT_GE(window.width(), 914);
  EXPECT_GE(window.height(), 566);
  for (const char* name : {"menubtnFile", "menubtnEdit", "menubtnHelp", "menubtnPreference", "lvFIles", "pan1",
                           "trcPreview", "btnStart", "btnOptions", "imgbtn1", "lst1"})
    EXPECT_NE(window.findChild<QWidget*>(name), nullptr) << name;
  // Answers yes to the exit question that may come while the window is destroyed.
  messages.DefaultAnswer = true;
}

// The log takes lines a burst at a time: all of them, in order, up to the
// lines it keeps, and at once when it is opened.
TEST_F(MainWindowTest, TheLogTakesItsLinesInBursts) {
  TfrmMain window;
  auto* log = Find<QPlainTextEdit>(&window, "mmoLog");
  // Both lines are appended while the log is still closed; they must appear once mniLog opens it.
  window.AppendLog("first");
  window.AppendLog("second");
  Find<QMenu>(&window, "mnuHelp")->findChild<QAction*>("mniLog")->trigger();
  EXPECT_TRUE(log->toPlainText().endsWith("first\nsecond"));
  const int keep = log->maximumBlockCount();
  for (int i = 0; i < keep + 500; ++i) window.AppendLog(QString("line %1").arg(i));
  // Lets the pending burst reach the log before blocks are counted.
  QCoreApplication::processEvents();
  EXPECT_EQ(log->blockCount(), keep);
  EXPECT_EQ(log->document()->firstBlock().text(), "line 500");
  EXPECT_EQ(log->document()->lastBlock().text(), QString("line %1").arg(keep + 499));
  log->close();
}

TEST_F(MainWindowTest, FormatListFoldsChoosesAndSavesFolding) {
  TfrmMain window;
  window.show();
  auto* edt1 = Find<QLineEdit>(&window, "edt1");
  auto* lst1 = Find<TFormatList>(&window, "lst1");
  // Folded, the list shows five lines; unfolding row 2 adds its ten entries, for 15.
  EXPECT_EQ(lst1->count(), 5);
  // F4 in the edit drops down the format list.
  QTest::keyClick(edt1, Qt::Key_F4);
  ASSERT_TRUE(lst1->isVisible());
  // Unfold "General Video formats" by the fold sign: ten entries appear.
  QRect heading = lst1->visualItemRect(lst1->item(2));
  // The point 8 px right and 10 px down from the heading's corner aims at the fold sign, not the
  // caption.
  QTest::mouseClick(lst1->viewport(), Qt::LeftButton, {}, heading.topLeft() + QPoint(8, 10));
  ASSERT_EQ(lst1->count(), 15);
  EXPECT_GE(lst1->height(), 15 * 20) << "the open list grows with its lines";
  // Row 3 is the first entry under the heading just unfolded at row 2.
  EXPECT_EQ(lst1->item(3)->text(), "MPEG-1 Video (*.mpg)");
  // Choose "AVI Video (*.avi)" with the keyboard.
  lst1->setCurrentRow(7);
  ASSERT_EQ(lst1->currentItem()->text(), "AVI Video (*.avi)");
  QTest::keyClick(lst1, Qt::Key_Return);
  EXPECT_FALSE(lst1->isVisible());
  EXPECT_EQ(edt1->text(), "AVI Video (*.avi)");
  // Choosing a format stores its code and caption at once, before any close.
  EXPECT_EQ(window.Settings().FormatCode(), 204);
  EXPECT_EQ(window.Settings().FormatName(), "AVI Video (*.avi)");

  // An outside click hides an open list.
  QTest::mouseClick(edt1, Qt::LeftButton);
  ASSERT_TRUE(lst1->isVisible());
  // Through the window system, as a real click arrives: the popup sees it
  // outside its area.
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_TRUE(WaitUntil([&] { return !lst1->isVisible(); }, 2000));

  messages.DefaultAnswer = true;
  window.close();
  // The settings are read back from the file after close: group 0 was never opened, while group 2
  // stays unfolded.
  TSettingsStore settings(SettingsFile());
  EXPECT_TRUE(settings.GroupFolded(0));
  EXPECT_FALSE(settings.GroupFolded(2));
}

TEST_F(MainWindowTest, CloseAsksAndNoKeepsRunning) {
  TfrmMain window;
  window.show();
  QSignalSpy closing(&window, &TfrmMain::Closing);
  // Answers is a queue of replies; the first exit question gets "no".
  messages.Answers = {false};
  window.close();
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(closing.count(), 0);
  ASSERT_EQ(messages.Asked.size(), 1u);
  EXPECT_EQ(messages.Asked[0].Caption, "Warning");
  EXPECT_EQ(messages.Asked[0].Text, "Do you really want to exit?");
  EXPECT_EQ(messages.Asked[0].Icon, TMsgIcon::Question);
  messages.Answers = {true};
  window.close();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(closing.count(), 1);
}

TEST_F(MainWindowTest, ExceptionsReachingTheEventLoopAreShown) {
  struct Case {
    const char* message;
    bool engine;
    const char* shown;
    TMsgIcon icon;
  };
  // Engine errors (FFmpegException) show a Warning icon and all others show Error. A period is
  // added only after a final letter or digit, including "ä": "track 2" gets one, while "!", ".",
  // "?", ":", "]" and ")" endings are left alone.
  const Case cases[] = {
      {"Cannot open the output file", true, "Cannot open the output file.", TMsgIcon::Warning},
      {"Stopped!", false, "Stopped!", TMsgIcon::Error},
      {"Done.", true, "Done.", TMsgIcon::Warning},
      {"Cannot open track 2", false, "Cannot open track 2.", TMsgIcon::Error},
      {"Überschrift ändern", false, "Überschrift ändern.", TMsgIcon::Error},
      {"Overwrite the file?", false, "Overwrite the file?", TMsgIcon::Error},
      {"Cannot open the output file:", true, "Cannot open the output file:", TMsgIcon::Warning},
      {"Invalid frame size [0x0]", true, "Invalid frame size [0x0]", TMsgIcon::Warning},
      {"Invalid value (-1)", true, "Invalid value (-1)", TMsgIcon::Warning},
  };
  for (const Case& c : cases) {
    messages.Shown.clear();
    // The lambda throws from inside the event loop itself; the test then waits up to 2 s for the
    // message box fake to record the error.
    QTimer::singleShot(0, qApp, [&] {
      if (c.engine) throw FFmpegException(c.message);
      throw std::runtime_error(c.message);
    });
    ASSERT_TRUE(WaitUntil([&] { return !messages.Shown.empty(); }, 2000)) << c.message;
    EXPECT_EQ(messages.Shown[0].Text, c.shown);
    EXPECT_EQ(messages.Shown[0].Icon, c.icon);
  }

  // A window's slot catches what it throws and shows it the same way; the
  // click returns normally, so nothing crosses the event loop.
  QWidget window;
  QPushButton button(&window);
  const Case* current = nullptr;
  // Guarded wraps the slot. current picks the case, so it must be set before each click.
  QObject::connect(&button, &QPushButton::clicked, &window, Guarded(&window, [&] {
                     if (current->engine) throw FFmpegException(current->message);
                     throw std::runtime_error(current->message);
                   }));
  for (const Case& c : cases) {
    messages.Shown.clear();
    current = &c;
    bool returned = false;
    // returned stays false if any exception leaves click(), which would mean the guard let it
    // through.
    try {
      button.click();
      returned = true;
    } catch (...) {
    }
    EXPECT_TRUE(returned) << c.message;
    ASSERT_EQ(messages.Shown.size(), 1u) << c.message;
    // The caption comes from the application display name, not from the window.
    EXPECT_EQ(messages.Shown[0].Caption, QApplication::applicationDisplayName());
    EXPECT_EQ(messages.Shown[0].Text, c.shown);
    EXPECT_EQ(messages.Shown[0].Icon, c.icon);
  }
}

TEST_F(MainWindowTest, BrowseTakesTheChosenFolder) {
  TfrmMain window;
  window.show();
  // NextFolder is what the fake picker hands back; empty means the user cancelled.
  files.NextFolder = HomeDir();
  QTest::mouseClick(Find<QPushButton>(&window, "btnBrows"), Qt::LeftButton);
  EXPECT_EQ(window.Settings().OutPutDir(), HomeDir());
  EXPECT_EQ(Find<QLineEdit>(&window, "edDirectory")->text(), HomeDir());
  files.NextFolder.clear();  // cancelled: nothing changes
  QTest::mouseClick(Find<QPushButton>(&window, "btnBrows"), Qt::LeftButton);
  EXPECT_EQ(window.Settings().OutPutDir(), HomeDir());
  // btnOpen asks the desktop to open the current output folder.
  QTest::mouseClick(Find<QPushButton>(&window, "btnOpen"), Qt::LeftButton);
  EXPECT_EQ(desktop.Opened, QStringList{HomeDir()});
}

TEST_F(MainWindowTest, FolderChooserRefusesOpticalDiscs) {
  TfmDirectory chooser;
  // Marks the home folder as lying on an optical disc.
  disc.DiscFolders << HomeDir();
  chooser.Start(HomeDir());
  ASSERT_EQ(chooser.SelectedFolder(), HomeDir());
  // OK on a disc folder leaves ChosenFolder empty and shows exactly one message.
  chooser.btnOkClick();
  EXPECT_TRUE(chooser.ChosenFolder().isEmpty());
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Text, "Output folder cannot be located in CD-ROM.Please select another folder.");
  chooser.btnCancelClick();
  EXPECT_TRUE(chooser.ChosenFolder().isEmpty());
  // A folder elsewhere is taken.
  disc.DiscFolders.clear();
  chooser.Start(HomeDir());
  chooser.btnOkClick();
  EXPECT_EQ(chooser.ChosenFolder(), HomeDir());

  // Either sign alone is enough: an iso9660 file system, or an sr device even on ext4.
  EXPECT_TRUE(IsOpticalMount("iso9660", "/dev/loop3"));
  EXPECT_TRUE(IsOpticalMount("ext4", "/dev/sr0"));
  EXPECT_FALSE(IsOpticalMount("ext4", "/dev/sda1"));
}

TEST(MainWindowCommandLine, VersionAndUnknownOptions) {
  // rfind with position 0 tests for a prefix. --version exits 0, while an unknown option exits 2
  // with "Usage" on stderr.
  ProcessResult version = RunProcess({TOLVANE_PROGRAM, "--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("tolvane ", 0), 0u) << version.out;
  ProcessResult bad = RunProcess({TOLVANE_PROGRAM, "--frobnicate"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("Usage"), std::string::npos);
}

TEST_F(MainWindowTest, KeyboardCommands) {
  TfrmMain window;
  window.show();
  // The window must be active, or the shortcuts below never reach it.
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(files.OpenCalls, 1) << "Ctrl+O adds";
  QTest::keyClick(&window, Qt::Key_F1);
  ASSERT_EQ(desktop.Opened.size(), 1) << "F1 opens the user guide";
  EXPECT_TRUE(desktop.Opened[0].endsWith("user-guide.html")) << desktop.Opened[0].toStdString();
  QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
  auto* preference = window.findChild<QDialog*>("frmPreference");
  ASSERT_NE(preference, nullptr) << "Ctrl+, opens the preferences";
  EXPECT_TRUE(preference->isVisible());
  preference->reject();
  // Alt+F opens the File menu.
  QString shown;
  // The timer is armed before Alt+F, so it runs while the menu is open, notes the popup's name and
  // closes it.
  QTimer::singleShot(100, [&] {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      shown = popup->objectName();
      popup->close();
    }
  });
  QTest::keyClick(&window, Qt::Key_F, Qt::AltModifier);
  EXPECT_TRUE(WaitUntil([&] { return !shown.isEmpty(); }, 2000));
  EXPECT_EQ(shown, "mnuFile");
}

// Help on a desktop without a program for the guide or the web page names
// both, and does not claim the guide is missing.
TEST_F(MainWindowTest, HelpWithoutAProgramNamesTheGuideAndThePage) {
  // An empty page means only the guide is tried. A page that fails is tried first, then the guide.
  // A page that opens is the only address tried and brings no message.
  struct Case {
    const char* page;
    bool opens;
    int opened;  // addresses tried
    bool message;
  } cases[] = {
      {"", false, 1, true},
      {"https://help.example.org/guide", false, 2, true},
      {"https://help.example.org/guide", true, 1, false},
  };
  TfrmMain window;
  window.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + (c.opens ? " opens" : " does not open"));
    window.Global().SetHelpPage(c.page);
    desktop.Opens = c.opens;
    desktop.Opened.clear();
    messages.Shown.clear();
    // Called directly, so each case's help page and opener result apply at once.
    window.mniHelpClick();
    ASSERT_EQ(desktop.Opened.size(), c.opened);
    if (*c.page) {
      EXPECT_EQ(desktop.Opened[0], c.page) << "the web page first";
    }
    // When nothing opens, the last address tried is the guide, and the message must quote it.
    const QString guide = desktop.Opened.last();
    ASSERT_EQ(messages.Shown.size(), c.message ? 1u : 0u);
    if (!c.message) continue;
    EXPECT_TRUE(guide.endsWith("user-guide.html")) << guide.toStdString();
    const QString text = messages.Shown[0].Text;
    EXPECT_TRUE(text.startsWith("No program could open the user guide.")) << text.toStdString();
    EXPECT_FALSE(text.contains("not installed")) << text.toStdString();
    EXPECT_TRUE(text.contains(guide)) << text.toStdString();
    // "On the web:" appears only when a page is set.
    EXPECT_EQ(text.contains("On the web:"), *c.page != '\0') << text.toStdString();
    EXPECT_TRUE(text.contains(c.page)) << text.toStdString();
    EXPECT_EQ(messages.Shown[0].Icon, TMsgIcon::Warning);
  }
}

// The list's menu opens from the keyboard as from the mouse: Shift+F10 as
// well as the menu key (which Qt handles itself).
TEST_F(MainWindowTest, TheListMenuOpensWithShiftF10) {
  TfrmMain window;
  window.show();
  // Takes the first TFileListView under the window; the test assumes there is one.
  auto* list = window.findChild<TFileListView*>();
  ASSERT_NE(list, nullptr);
  list->setFocus();
  QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
  // The opened menu is closed afterwards so that no popup outlives the test.
  ASSERT_TRUE(WaitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 2000));
  QApplication::activePopupWidget()->close();
}
