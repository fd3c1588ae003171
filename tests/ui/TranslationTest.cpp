// The windows in German: the translation is found and shows in the main
// window, its menus and a dialog; the translation file itself is complete
// enough and keeps every placeholder and mnemonic of the English texts.
#include <functional>

#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QXmlStreamReader>

#include "UiTestSupport.h"
#include "jobs/MediaScan.h"
#include "jobs/TrackRules.h"
#include "jobs/settings/FormatSettings.h"
#include "ui/app/Translations.h"
#include "ui/dialogs/PreferenceDialog.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/models/FileListModel.h"
#include "ui/widgets/FileListView.h"

namespace {

class TranslationTest : public UiTest {};

const QLocale kGerman(QLocale::German, QLocale::Germany);

// Joins the texts of the menu's non-separator actions with "|", so one comparison checks every
// text, its mnemonic and their order.
QString MenuTexts(QMenu* menu) {
  QStringList texts;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) texts << a->text();
  return texts.join("|");
}

}  // namespace

TEST_F(TranslationTest, GermanLocaleShowsGermanWindowMenuAndDialog) {
  TTranslations translations;
  // The first folder does not exist; Install goes on to the second, and LoadedFrom names the
  // folder actually used.
  ASSERT_TRUE(translations.Install(kGerman, {"/nonexistent", TOLVANE_TRANSLATIONS_DIR}));
  EXPECT_EQ(translations.LoadedFrom(), TOLVANE_TRANSLATIONS_DIR);
  // The window is built after Install, so its texts are made through the installed translation.
  TfrmMain main;
  main.show();
  struct {
    const char* name;
    QString german;
  } const buttons[] = {{"btnAdd", "Hinzufügen"}, {"btnRemove", "Entfernen"}, {"btnClear", "Leeren"},
                       {"btnEdit", "Bearbeiten"}, {"menubtnFile", "&Datei"}, {"menubtnHelp", "&Hilfe"}};
  for (const auto& b : buttons) {
    auto* button = main.findChild<QToolButton*>(b.name);
    ASSERT_NE(button, nullptr) << b.name;
    EXPECT_EQ(button->text(), b.german) << b.name;
  }
  auto* files = main.findChild<TFileListView*>("lvFIles");
  EXPECT_EQ(files->model()->headerData(0, Qt::Horizontal).toString(), "Quelle");
  EXPECT_EQ(MenuTexts(main.findChild<QMenu*>("mnuFile")),
            "&Hinzufügen|&Entfernen|&Leeren|&Starten|&Formateinstellungen|&Beenden");

  // A dialog is translated too; "Abbre&chen" shows its mnemonic on a different letter than the
  // English one.
  TfrmPreference preference(main.Global(), &main);
  EXPECT_EQ(preference.windowTitle(), "Einstellungen");
  EXPECT_EQ(preference.findChild<QPushButton*>("btnCancel")->text(), "Abbre&chen");
}

TEST_F(TranslationTest, EnglishOrMissingTranslationLeavesTheEnglishTexts) {
  struct {
    QLocale locale;
    QStringList folders;
  } const cases[] = {{QLocale(QLocale::English, QLocale::UnitedStates), {TOLVANE_TRANSLATIONS_DIR}},
                     {QLocale(QLocale::Japanese, QLocale::Japan), {TOLVANE_TRANSLATIONS_DIR}},
                     {kGerman, {"/nonexistent"}}};
  // English needs no file, Japanese has none, and German is looked for in a missing folder:
  // Install fails each time and the buttons keep their English texts.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale.name().toStdString());
    TTranslations translations;
    EXPECT_FALSE(translations.Install(c.locale, c.folders));
    EXPECT_TRUE(translations.LoadedFrom().isEmpty());
    TfrmMain main;
    EXPECT_EQ(main.findChild<QToolButton*>("btnAdd")->text(), "Add");
  }
  // Removed with its owner: a later window is English again.
  {
    // The translation is removed when its owner is destroyed at the end of this scope.
    TTranslations german;
    ASSERT_TRUE(german.Install(kGerman, {TOLVANE_TRANSLATIONS_DIR}));
  }
  TfrmMain main;
  EXPECT_EQ(main.findChild<QToolButton*>("btnAdd")->text(), "Add");
}

// Texts made outside the windows' classes (file checks, field checks, size
// notes, track notes) but shown in them: English without a translation,
// German with it.
TEST_F(TranslationTest, TextsFromTheJobsAreShownInGerman) {
  struct {
    const char* what;
    // Each text is made by a lambda, so the call after Install builds it again and picks up the
    // translation.
    std::function<QString()> text;
    QString english, german;
  } const cases[] = {
      {"missing file", [] { return CheckMediaFile("/nonexistent/clip.mp4").Reason; }, "the file does not exist",
       "die Datei existiert nicht"},
      {"odd frame size", [] { return CheckTypedValue(TChoiceList::VideoSize, "33x17").Message; },
       "Frame Size must be a multiple of 2.\nThe correct value:32x16",
       "Die Bildgröße muss ein Vielfaches von 2 sein.\nDer richtige Wert: 32x16"},
      {"size per minute", [] { return SizePerMinuteText({true, "768"}, {true, "as source"}); },
       "≈ 5.8 MB per minute plus the source's audio", "≈ 5.8 MB pro Minute zuzüglich Audio der Quelle"},
      {"track note", [] { return ContainerTracksNote(TContainerTracks{}, "MP4"); },
       "“MP4” keeps one sound track: the first one checked.\n"
       "“MP4” holds no subtitles; one can be drawn into the picture.",
       "“MP4” behält eine Tonspur: die erste markierte.\n"
       "“MP4” enthält keine Untertitel; einer kann ins Bild gezeichnet werden."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text(), c.english) << c.what;
  TTranslations translations;
  ASSERT_TRUE(translations.Install(kGerman, {TOLVANE_TRANSLATIONS_DIR}));
  for (const auto& c : cases) EXPECT_EQ(c.text(), c.german) << c.what;
}

// Each message of the German file: at most 5 % unfinished, and a finished
// one keeps the English text's placeholders (%1, %2, …) and, where the English
// has a mnemonic, one of its own.
TEST_F(TranslationTest, GermanFileIsCompleteAndKeepsPlaceholdersAndMnemonics) {
  QFile file(TOLVANE_SOURCE_DIR "/translations/tolvane_de.ts");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  struct TMessage {
    QString Source, Translation, Type;
  };
  std::vector<TMessage> messages;
  QXmlStreamReader xml(&file);
  // A message element starts a new record; the source and translation that follow fill the newest
  // one, and any that come before the first message are ignored.
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == u"message") {
      messages.emplace_back();
    } else if (xml.name() == u"source" && !messages.empty()) {
      messages.back().Source = xml.readElementText();
    } else if (xml.name() == u"translation" && !messages.empty()) {
      // The type attribute is read before readElementText, which moves the reader past the
      // element.
      messages.back().Type = xml.attributes().value("type").toString();
      messages.back().Translation = xml.readElementText();
    }
  }
  ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  // More than 300 messages shows the parse really walked the file's contents.
  ASSERT_GT(messages.size(), 300u);
  const QRegularExpression placeholder("%\\d");
  // Matches an & followed by a character that is neither & nor whitespace, so an & standing alone
  // before a space is not counted as a mnemonic.
  const QRegularExpression mnemonic("&[^&\\s]");
  auto sorted = [&](const QString& text) {
    QStringList found;
    // The placeholders are sorted, so a translation may reorder them, but each one must occur as
    // often as in the source; the pattern sees one digit only.
    for (auto it = placeholder.globalMatch(text); it.hasNext();) found << it.next().captured();
    found.sort();
    return found;
  };
  size_t unfinished = 0;
  for (const TMessage& m : messages) {
    // Obsolete and vanished messages skip both checks and are not counted as unfinished, though
    // they still count in the total used for the bound.
    if (m.Type == "obsolete" || m.Type == "vanished") continue;
    if (m.Type == "unfinished" || m.Translation.isEmpty()) {
      ++unfinished;
      continue;
    }
    EXPECT_EQ(sorted(m.Translation), sorted(m.Source)) << m.Source.toStdString() << " -> " << m.Translation.toStdString();
    EXPECT_EQ(m.Translation.contains(mnemonic), m.Source.contains(mnemonic))
        << m.Source.toStdString() << " -> " << m.Translation.toStdString();
  }
  // unfinished x 20 <= total keeps it at or under 5 %: for example, 400 messages allow at most 20
  // unfinished.
  EXPECT_LE(unfinished * 20, messages.size()) << unfinished << " of " << messages.size() << " unfinished";
}
