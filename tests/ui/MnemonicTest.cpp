// Every window of the program, with its menus: no two mnemonics (Alt+letter)
// that are reachable at once share a letter, and no visible text carries a
// misspelling that earlier versions showed.
#include <map>
#include <memory>
#include <set>

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QWindow>

#include "UiTestSupport.h"
#include "jobs/FilesRecord.h"
#include "ui/app/Translations.h"
#include "ui/dialogs/AboutBox.h"
#include "ui/dialogs/FileInfo.h"
#include "ui/dialogs/TracksDialog.h"
#include "ui/dialogs/FolderChooser.h"
#include "ui/dialogs/PreferenceDialog.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/dialogs/WaterMarkDialog.h"
#include "ui/dialogs/WinCrop.h"
#include "ui/dialogs/WinTrim.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/widgets/FormatBox.h"
#include "ui/windows/ProgressWindow.h"
#include "ui/windows/PreviewWindow.h"
#include "ui/windows/ShutdownCountdown.h"
#include "ui/windows/Splash.h"

namespace {

class MnemonicTest : public UiTest {
 protected:
  // Every window in the language of locale (English: no translation loaded).
  void CheckEveryWindow(const QLocale& locale);
};

// One control's mnemonic: its key and where it was found.
struct TMnemonic {
  QKeySequence Key;
  QString Where;
};

QString Describe(const QObject* o, const QString& text) {
  return QString("%1 \"%2\"").arg(o->objectName().isEmpty() ? o->metaObject()->className() : o->objectName(), text);
}

// Labels whose mnemonic does nothing: their buddy never takes the focus.
QStringList DeadLabels(QWidget* window) {
  QStringList dead;
  for (QLabel* l : window->findChildren<QLabel*>())
    if (l->window() == window && l->buddy() && !QKeySequence::mnemonic(l->text()).isEmpty() &&
        l->buddy()->focusPolicy() == Qt::NoFocus)
      dead << Describe(l, l->text());
  return dead;
}

// The mnemonics of window's controls that are reachable in its present state:
// shown (or to be shown with it) and in this window, not a child window.
std::vector<TMnemonic> WindowMnemonics(QWidget* window) {
  std::vector<TMnemonic> found;
  auto add = [&](const QObject* o, const QString& text) {
    const QKeySequence key = QKeySequence::mnemonic(text);
    if (!key.isEmpty()) found.push_back({key, Describe(o, text)});
  };
  QList<QWidget*> widgets = window->findChildren<QWidget*>();
  widgets.prepend(window);
  for (QWidget* w : widgets) {
    if (w->window() != window || (w != window && !w->isVisibleTo(window))) continue;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) add(b, b->text());
    // A label's mnemonic works through its buddy; without one it is no key.
    if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy()) add(l, l->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) add(g, g->title());
    if (auto* t = qobject_cast<QTabBar*>(w))
      for (int i = 0; i < t->count(); ++i) add(t, t->tabText(i));
  }
  return found;
}

std::vector<TMnemonic> MenuMnemonics(QMenu* menu) {
  std::vector<TMnemonic> found;
  for (QAction* a : menu->actions()) {
    if (a->isSeparator() || !a->isVisible()) continue;
    const QKeySequence key = QKeySequence::mnemonic(a->text());
    if (!key.isEmpty()) found.push_back({key, Describe(a, a->text())});
  }
  return found;
}

// "scope: A and B share Alt+X" for every clash.
QStringList Clashes(const QString& scope, const std::vector<TMnemonic>& mnemonics) {
  std::map<QString, QStringList> byKey;
  for (const TMnemonic& m : mnemonics) {
    QStringList& where = byKey[m.Key.toString()];
    if (!where.contains(m.Where)) where << m.Where;
  }
  QStringList clashes;
  for (const auto& [key, where] : byKey)
    if (where.size() > 1) clashes << QString("%1: %2 share %3").arg(scope, where.join(" and "), key);
  return clashes;
}

// The menus of window (each a window of its own), not those of its dialogs.
QList<QMenu*> Menus(QWidget* window) {
  QList<QMenu*> menus = window->findChildren<QMenu*>();
  menus.removeIf([window](QMenu* m) { return !m->parentWidget() || m->parentWidget()->window() != window; });
  return menus;
}

// A window in each state that shows other controls: every page of each of
// its tab widgets in turn; then each of its menus (and their submenus).
QStringList WindowClashes(QWidget* window) {
  const QString name = window->objectName().isEmpty() ? window->metaObject()->className() : window->objectName();
  QStringList clashes;
  QList<QTabWidget*> tabs = window->findChildren<QTabWidget*>();
  tabs.removeIf([window](QTabWidget* t) { return t->window() != window; });
  if (tabs.isEmpty()) clashes << Clashes(name, WindowMnemonics(window));
  for (QTabWidget* tab : tabs) {
    const int current = tab->currentIndex();
    for (int i = 0; i < tab->count(); ++i) {
      tab->setCurrentIndex(i);
      clashes << Clashes(name + " (page " + tab->tabText(i) + ")", WindowMnemonics(window));
    }
    tab->setCurrentIndex(current);
  }
  for (QMenu* menu : Menus(window)) clashes << Clashes(name + " menu " + menu->objectName(), MenuMnemonics(menu));
  clashes.removeDuplicates();
  return clashes;
}

// Every text the user can read in window and its menus.
QStringList ShownTexts(QWidget* window) {
  QStringList texts{window->windowTitle()};
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (w->window() != window) continue;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) texts << b->text() << b->toolTip();
    if (auto* l = qobject_cast<QLabel*>(w)) texts << l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) texts << g->title();
    if (auto* e = qobject_cast<QLineEdit*>(w)) texts << e->text();
    if (auto* list = qobject_cast<QListView*>(w); list && list->model())
      for (int i = 0; i < list->model()->rowCount(); ++i) texts << list->model()->index(i, 0).data().toString();
    if (auto* t = qobject_cast<QTabBar*>(w))
      for (int i = 0; i < t->count(); ++i) texts << t->tabText(i);
  }
  for (QMenu* menu : Menus(window))
    for (QAction* a : menu->actions()) texts << a->text();
  return texts;
}

}  // namespace

void MnemonicTest::CheckEveryWindow(const QLocale& locale) {
  TTranslations translations;
  if (locale.language() != QLocale::English) {
    ASSERT_TRUE(translations.Install(locale, {TOLVANE_TRANSLATIONS_DIR})) << "no translation in " TOLVANE_TRANSLATIONS_DIR;
  }
  // An earlier version saved the caption with its misspelling; every group
  // unfolded, so that every caption is in the list.
  WriteSettings(
      "[settings]\nFormatName=AAC Advenced Audio Codec (*.aac)\nFormatCode=301\n"
      "[lstformat]\n0=0\n1=0\n2=0\n3=0\n");
  TfrmMain main;
  main.show();
  TlvFilesRecord record;
  record.SourceFile = QString::fromStdString(FixturePath("h264_aac.mkv"));
  TfrmPreference preference(main.Global(), &main);
  TfrmSettings settings(main.Global(), &main);
  TfrmFileInfo info(&main);
  TfmDirectory folders(&main);
  TfrmAbout about(main.Global(), &main);
  TfrmTrim trim(main.Settings(), &main);
  TfrmCrop crop(main.Settings(), &main);
  TfrmWaterMark watermark(record, &main.Settings(), &main);
  TfrmProgress progress(&main);
  TShutdownCountdown countdown(&main, 60);
  TPreviewWindow preview;
  TfrmCover cover(&main, main.Global().ProductName());
  TfrmTracks tracks(TTrackRules{}, ContainerTracks("avi", false, false), "AVI", &main);
  tracks.Start(record);
  const std::vector<QWidget*> windows = {&main, &preference, &settings, &info,      &folders, &about,  &trim,
                                         &crop, &watermark,  &progress, &countdown, &preview, &cover, &tracks};

  const QRegularExpression misspelt(R"(\b(Meida|formates|Advenced|Resloution|Brows)\b)");
  for (QWidget* window : windows) {
    SCOPED_TRACE(window->metaObject()->className());
    const QStringList clashes = WindowClashes(window);
    EXPECT_TRUE(DeadLabels(window).isEmpty()) << DeadLabels(window).join("\n").toStdString();
    if (qEnvironmentVariableIsSet("TOLVANE_LIST_MNEMONICS"))
      for (const TMnemonic& m : WindowMnemonics(window)) qInfo("%s", qPrintable(m.Key.toString() + " " + m.Where));
    EXPECT_TRUE(clashes.isEmpty()) << clashes.join("\n").toStdString();
    for (const QString& text : ShownTexts(window))
      EXPECT_FALSE(text.contains(misspelt)) << text.toStdString();
  }
  EXPECT_EQ(main.findChild<QLineEdit*>("edt1")->text(), "AAC Advanced Audio Codec (*.aac)");
  auto* lst1 = main.findChild<TFormatList*>("lst1");
  ASSERT_NE(lst1->currentItem(), nullptr) << "the saved caption is found in the list";
  EXPECT_EQ(lst1->currentItem()->text(), "AAC Advanced Audio Codec (*.aac)");
  messages.DefaultAnswer = true;
}

TEST_F(MnemonicTest, EveryWindowHasUniqueMnemonicsAndNoOldMisspellings) { CheckEveryWindow(QLocale::English); }

TEST_F(MnemonicTest, EveryGermanWindowHasUniqueMnemonics) {
  CheckEveryWindow(QLocale(QLocale::German, QLocale::Germany));
}
