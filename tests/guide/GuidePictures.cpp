// The user guide's pictures: opens every window of the program on the test
// media and saves what it shows as PNG files.
//
//   guide_pictures --fixtures DIR --out DIR [--hold MS]
//
// Windows are found by their object name or class, so a window that is not
// built yet is skipped (and named on the output) instead of failing; run it
// again when windows change. --hold keeps each window on screen that long
// before it is taken (for looking at it on a real display).
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <utility>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "jobs/effects/WatermarkRenderer.h"
#include "jobs/settings/ConfigFolder.h"
#include "jobs/settings/GlobalObject.h"
#include "jobs/settings/SettingsStore.h"
#include "ui/app/Application.h"
#include "ui/app/Services.h"
#include "ui/dialogs/FolderChooser.h"
#include "ui/dialogs/WaterMarkDialog.h"
#include "ui/mainwindow/FileAdder.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/RunControl.h"
#include "ui/models/FileListModel.h"
#include "ui/widgets/FormatBox.h"
#include "ui/widgets/VideoPanel.h"
#include "ui/windows/ProgressWindow.h"

namespace {

QString gOut, gFixtures;
int gHoldMs = 0;
int gSaved = 0, gSkipped = 0;

// The desktop, answered without asking anyone.
class TQuietDesktop : public IMessages, public IFileChooser, public IDesktop, public ISession, public IPowerOff {
 public:
  void Show(QWidget*, const QString&, const QString& text, TMsgIcon) override {
    std::fprintf(stderr, "message: %s\n", qPrintable(text));
  }
  bool Ask(QWidget*, const QString&, const QString&, TMsgIcon) override { return true; }
  QStringList OpenFiles(QWidget*, const QString&, const QString&, const QString&) override { return NextFiles; }
  QString ChooseFolder(QWidget*, const QString&) override { return {}; }
  bool OpenUrl(const QString&) override { return true; }
  void ShowFile(const QString&) override {}
  bool InhibitSleep(const QString&, QString*) override { return true; }
  void ReleaseSleep() override {}
  void Notify(const QString&, const QString&, const QString&) override {}
  bool PowerOff(QString*) override { return false; }
  QStringList NextFiles;
};

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

void Settle(int ms) {
  WaitFor([] { return false; }, ms);
}

void Save(const QPixmap& picture, const QString& name) {
  const QString file = QDir(gOut).filePath(name);
  if (picture.isNull() || !picture.save(file, "PNG")) {
    std::fprintf(stderr, "cannot save %s\n", qPrintable(file));
    return;
  }
  ++gSaved;
  std::printf("saved   %s (%dx%d)\n", qPrintable(name), picture.width(), picture.height());
}

void Skip(const QString& name, const char* why) {
  ++gSkipped;
  std::printf("skipped %s: %s\n", qPrintable(name), why);
}

bool Matches(const QWidget* w, const QStringList& names) {
  for (const QString& n : names)
    if (w->objectName() == n || w->inherits(n.toLatin1().constData())) return true;
  return false;
}

// Runs open, then takes the first window named in names that shows up
// (once ready says so), saves it and closes it. A dialog shown with exec()
// is taken from within its own loop.
void Capture(const QString& file, const QStringList& names, const std::function<void()>& open,
             const std::function<bool(QWidget*)>& ready = {}, int settleMs = 400) {
  bool done = false;
  QElapsedTimer since;
  QWidget* found = nullptr;
  QTimer poll;
  poll.setInterval(50);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done) return;
    if (!found) {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && Matches(w, names)) found = w;
      if (!found) return;
      since.start();
    }
    if (since.elapsed() < std::max(settleMs, gHoldMs) || (ready && !ready(found))) return;
    done = true;
    Save(found->grab(), file);
    if (auto* dialog = qobject_cast<QDialog*>(found))
      dialog->reject();
    else
      found->close();
  });
  poll.start();
  open();
  // A window that has not shown up after a few seconds is not in this build.
  if (!WaitFor([&] { return done || found; }, 4000) || !WaitFor([&] { return done; }, 20000)) {
    Skip(file, found ? "the window did not get ready" : "no such window in this build");
    if (auto* dialog = qobject_cast<QDialog*>(found))
      dialog->reject();
    else if (found)
      found->close();
  }
  poll.stop();
}

QString Fixture(const char* name) { return QDir(gFixtures).filePath(name); }

// The format list is a window of its own over the main window: both in one
// picture.
QPixmap WithOpenList(TfrmMain& window, TFormatBox& box) {
  Settle(std::max(300, gHoldMs));
  QPixmap both = window.grab();
  if (QWidget* list = box.List(); list && list->isVisible()) {
    QPainter p(&both);
    p.drawPixmap(window.mapFromGlobal(list->mapToGlobal(QPoint(0, 0))), list->grab());
  }
  return both;
}

// Presses a key on the format list, as a user choosing with the keyboard.
void PressOnList(TFormatList& list, int line, Qt::Key key) {
  list.setCurrentRow(line);
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(&list, &press);
}

// Chooses a format on the main window's list, as a user would.
bool ChooseFormat(TFormatBox& box, const QString& caption) {
  TFormatList* list = box.List();
  if (!list) return false;
  if (!box.ListVisible()) box.ToggleList();
  const int line = list->Model().LineOfCaption(caption);
  if (line < 0) return false;
  PressOnList(*list, line, Qt::Key_Return);
  box.HideList();
  return box.Caption() == caption;
}

void MainWindowPictures(TfrmMain& window, TQuietDesktop& desktop) {
  window.resize(914, 566);
  window.show();
  WaitFor([&] { return window.isVisible(); }, 5000);
  // The test media under the names a user's files might have.
  const QDir videos(QDir::home().filePath("Videos"));
  QDir().mkpath(videos.path());
  QStringList paths;
  for (auto [fixture, name] : {std::pair{"mpeg4_aac.mp4", "beach.mp4"}, {"h264_aac.mkv", "birthday.mkv"},
                               {"tone.mp3", "interview.mp3"}}) {
    QFile::copy(Fixture(fixture), videos.filePath(name));
    paths << videos.filePath(name);
  }
  window.AddPaths(paths);
  WaitFor([&] { return !window.Adder().Busy() && window.Files().Count() >= 3; }, 20000);
  window.SelectRow(0);
  Settle(std::max(300, gHoldMs));
  Save(window.grab(), "main-window.png");

  if (auto* box = window.findChild<TFormatBox*>()) {
    box->ToggleList();
    Save(WithOpenList(window, *box), "format-list.png");
    box->HideList();
  }

  // The player pane, once its panel shows a picture.
  if (auto* panel = window.findChild<TVideoPanel*>("pan1")) {
    if (auto* play = window.findChild<QAbstractButton*>("imgbtnPlay")) play->click();
    if (WaitFor([&] { return panel->HasPicture(); }, 8000)) {
      Settle(std::max(1200, gHoldMs));
      if (auto* pause = window.findChild<QAbstractButton*>("imgbtnPause")) pause->click();
      Settle(200);
      Save(window.grab(), "player.png");
    } else {
      Skip("player.png", "the pane shows no picture");
    }
    if (auto* stop = window.findChild<QAbstractButton*>("imgbtnStop")) stop->click();
  } else {
    Skip("player.png", "no video panel in the main window");
  }
  (void)desktop;
}

void DialogPictures(TfrmMain& window, TQuietDesktop& desktop) {
  auto trigger = [&](const char* action) {
    return [&window, action] {
      window.SelectRow(0);
      if (auto* a = window.findChild<QAction*>(action)) a->trigger();
    };
  };
  Capture("about.png", {"frmAbout", "TfrmAbout"}, trigger("mniAbout"));
  Capture("settings.png", {"frmSettings", "TfrmSettings"}, trigger("mniSettings"));
  Capture("preferences.png", {"frmPreference", "TfrmPreference"}, trigger("mniPreference"));
  Capture("trim.png", {"frmTrim", "TfrmTrim"}, trigger("mniTrim"), {}, 1500);
  Capture("crop.png", {"frmCrop", "TfrmCrop"}, trigger("mniCrop"), {}, 1500);
  Capture("file-information.png", {"frmFileInfo", "TfrmFileInfo"}, trigger("mniInformation"));

  Capture("folder-chooser.png", {"fmDirectory", "TfmDirectory"}, [&] {
    auto* chooser = new TfmDirectory(&window);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    // The tree as it opens, without the temporary folders this program
    // works in.
    chooser->Start("/");
    chooser->open();
  });

  // The watermark dialog on the playing clip, with a text and a picture.
  QImage logo(64, 40, QImage::Format_ARGB32);
  logo.fill(Qt::transparent);
  {
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(255, 200, 40, 230));
    p.setPen(QPen(QColor(120, 60, 0), 2));
    p.drawEllipse(QRectF(4, 4, 56, 32));
    p.setPen(QColor(120, 60, 0));
    p.drawText(QRect(0, 0, 64, 40), Qt::AlignCenter, "LOGO");
  }
  QDir().mkpath(QDir::home().filePath("Pictures"));
  const QString logoPath = QDir::home().filePath("Pictures/logo.png");
  logo.save(logoPath, "PNG");
  TlvFilesRecord& record = window.Files().Record(0);
  TWmRec text;
  text.Kind = 0;
  text.Text = "Holiday 2024";
  text.Font.Family = QApplication::font().family();
  text.Font.PointSize = 18;
  text.Font.Styles = TWmFont::Bold;
  text.Font.Color = Qt::white;
  text.BackColor = QColor(0, 0, 128);
  text.UseBackColor = true;
  text.TextLeft = 12, text.TextTop = 196;
  text.TextAlpha = 200;
  text.EndSec = 2;
  TWmRec image;
  image.Kind = 1;
  image.ImageFile = logoPath;
  image.ImageLeft = 244, image.ImageTop = 12, image.ImageWidth = 64, image.ImageHeight = 40;
  image.ImageAlpha = 230;
  image.EndSec = 2;
  const QSize extent = WatermarkTextExtent(text.Text, text.Font);
  text.TextWidth = extent.width(), text.TextHeight = extent.height();
  record.WaterMarks = {text, image};
  Capture(
      "watermark.png", {"frmWaterMark", "TfrmWaterMark"}, trigger("mniWaterMark"),
      [](QWidget* w) {
        auto* dialog = static_cast<TfrmWaterMark*>(w);
        if (dialog->ShownTime() < 1000000) return false;
        dialog->imgbtnpauseClick();
        return true;
      },
      1000);
  record.WaterMarks.clear();

  // The progress window during a run, paused once a preview is in.
  window.Files().setData(window.Files().index(2, 0), Qt::Unchecked, Qt::CheckStateRole);
  Capture(
      "progress.png", {"frmProgress", "TfrmProgress"}, [&] { window.btnStartClick(); },
      [&](QWidget* w) {
        auto* bar = w->findChild<QProgressBar*>("progbarFile");
        if (window.Runs().PreviewPicture().isNull() || !bar || bar->value() <= 0) return false;
        if (auto* pause = window.Runs().ProgressWindow()->findChild<QAbstractButton*>("btnPause"))
          if (pause->isEnabled()) pause->click();
        return true;
      },
      0);
  WaitFor([&] { return !window.Runs().Running(); }, 60000);
  (void)desktop;
}

// The modern formats: the list opened on their group, then the settings of
// a quality-based format and of one given a size to reach. Chosen through the
// main window's list, as a user would, so the dialog opens on them; the
// format before is chosen again afterwards for the other pictures.
void ModernFormatPictures(TfrmMain& window, const QString& settingsFile) {
  auto* box = window.findChild<TFormatBox*>();
  TFormatList* list = box ? box->List() : nullptr;
  const QString group = "Modern formats", quality = "MP4 H.265/HEVC (*.mp4)", size = "MKV AV1 (*.mkv)";
  if (!list || list->Model().LineOfCaption(group) < 0) {
    Skip("format-modern.png", "no modern formats group in the format list");
    return;
  }
  auto choose = [&](const QString& caption) { return ChooseFormat(*box, caption); };
  auto openSettings = [&window] {
    window.SelectRow(0);
    if (auto* a = window.findChild<QAction*>("mniSettings")) a->trigger();
  };

  const QString before = box->Caption();
  const int beforeCode = TSettingsStore(settingsFile).FormatCode();
  box->ToggleList();
  PressOnList(*list, list->Model().LineOfCaption(group), Qt::Key_Right);
  // The line a user would be about to choose, lit.
  list->setCurrentRow(list->Model().LineOfCaption(quality));
  list->scrollToItem(list->currentItem());
  Save(WithOpenList(window, *box), "format-modern.png");
  box->HideList();

  if (choose(quality))
    Capture("settings-quality.png", {"frmSettings", "TfrmSettings"}, openSettings);
  else
    Skip("settings-quality.png", "the format could not be chosen");

  // Target size is a choice in the dialog: made there once it shows, the
  // picture taken once the dialog has laid itself out again.
  if (choose(size)) {
    QElapsedTimer sinceChosen;
    Capture("settings-target-size.png", {"frmSettings", "TfrmSettings"}, openSettings, [&](QWidget* w) {
      auto* mode = w->findChild<QComboBox*>("cmbRateMode");
      if (!mode) return true;
      if (!sinceChosen.isValid()) {
        mode->setCurrentIndex(mode->findText("Target size"));
        sinceChosen.start();
      }
      return sinceChosen.elapsed() > 300;
    });
  } else {
    Skip("settings-target-size.png", "the format could not be chosen");
  }

  box->ToggleList();
  PressOnList(*list, list->Model().LineOfCaption(group), Qt::Key_Left);
  box->HideList();
  box->SetCaption(before);
  emit box->EntryChosen(beforeCode, before);
}

}  // namespace

// The tracks of a film with two sound tracks and subtitles, a French
// subtitle file beside it: German sound moved first, English kept, the
// French file kept. The film leaves the list again afterwards.
void TracksPicture(TfrmMain& window, const QString& settingsFile) {
  auto* box = window.findChild<TFormatBox*>();
  const QDir videos(QDir::home().filePath("Videos"));
  QDir().mkpath(videos.path());
  QFile::copy(Fixture("tracks.mkv"), videos.filePath("film.mkv"));
  QFile::copy(Fixture("tracks.fr.srt"), videos.filePath("film.fr.srt"));
  const int row = window.Files().Count();
  window.AddPaths({videos.filePath("film.mkv")});
  WaitFor([&] { return !window.Adder().Busy() && window.Files().Count() > row; }, 20000);
  if (window.Files().Count() <= row) return Skip("tracks.png", "the film could not be added");
  const QString before = box ? box->Caption() : QString();
  const int beforeCode = TSettingsStore(settingsFile).FormatCode();
  // The group of the format is opened first, and folded again after.
  TFormatList* list = box ? box->List() : nullptr;
  auto fold = [&](Qt::Key key) {
    if (!list) return;
    if (!box->ListVisible()) box->ToggleList();
    if (const int line = list->Model().LineOfCaption("Modern formats"); line >= 0) PressOnList(*list, line, key);
    box->HideList();
  };
  fold(Qt::Key_Right);
  if (box && ChooseFormat(*box, "MKV H.265/HEVC (*.mkv)")) {
    window.SelectRow(row);
    bool arranged = false;
    Capture("tracks.png", {"frmTracks", "TfrmTracks"},
            [&] {
              if (auto* a = window.findChild<QAction*>("mniTracks")) a->trigger();
            },
            [&](QWidget* w) {
              auto* sound = w->findChild<QListWidget*>("lstSound");
              auto* subtitles = w->findChild<QListWidget*>("lstSubtitles");
              auto* up = w->findChild<QPushButton*>("btnUp");
              if (!arranged && sound && subtitles && up && sound->count() > 1 && subtitles->count() > 2) {
                sound->item(1)->setCheckState(Qt::Checked);
                sound->setCurrentRow(1);
                up->click();
                subtitles->item(2)->setCheckState(Qt::Checked);
                subtitles->setCurrentRow(2);
              }
              arranged = true;
              return true;
            });
  } else {
    Skip("tracks.png", "the format could not be chosen");
  }
  fold(Qt::Key_Left);
  window.SelectRow(row);
  window.btnRemoveClick();
  if (box) {
    box->SetCaption(before);
    emit box->EntryChosen(beforeCode, before);
  }
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--out") && i + 1 < argc) gOut = argv[++i];
    else if (!std::strcmp(argv[i], "--fixtures") && i + 1 < argc) gFixtures = argv[++i];
    else if (!std::strcmp(argv[i], "--hold") && i + 1 < argc) gHoldMs = std::atoi(argv[++i]);
  }
  if (gOut.isEmpty() || gFixtures.isEmpty()) {
    std::fprintf(stderr, "usage: guide_pictures --fixtures DIR --out DIR [--hold MS]\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
  // A settings folder and home of its own: the pictures show first-start
  // settings, and the user's own stay untouched.
  QTemporaryDir config, home;
  qputenv("TOLVANE_CONFIG_DIR", config.path().toUtf8());
  qputenv("HOME", home.path().toUtf8());
  QDir().mkpath(gOut);
  gOut = QDir(gOut).absolutePath();
  gFixtures = QDir(gFixtures).absolutePath();

  TApplication app(argc, argv);
  TQuietDesktop desktop;
  TServices services;
  services.Messages = &desktop;
  services.Files = &desktop;
  services.Desktop = &desktop;
  services.Session = &desktop;
  services.Power = &desktop;
  InstallServices(services);
  {
    TSettingsStore settings(QDir(config.path()).filePath(kSettingsFileName));
    QDir().mkpath(QDir::home().filePath("clipyard"));
    settings.SetOutPutDir(QDir::home().filePath("clipyard"));
  }

  TfrmMain window;
  MainWindowPictures(window, desktop);
  ModernFormatPictures(window, QDir(config.path()).filePath(kSettingsFileName));
  TracksPicture(window, QDir(config.path()).filePath(kSettingsFileName));
  DialogPictures(window, desktop);
  std::printf("%d pictures saved, %d skipped\n", gSaved, gSkipped);
  return gSaved > 0 ? 0 : 1;
}
