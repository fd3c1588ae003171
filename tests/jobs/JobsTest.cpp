// The settings store, the format catalogue and list model, the profile rules
// and the job builder, without running a conversion.
#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

#include <QDir>
#include <QImage>
#include <QVariant>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "jobs/ConversionRun.h"
#include "jobs/JobBuilder.h"
#include "media/common/MainThread.h"
#include "jobs/settings/ConfigFolder.h"
#include "jobs/settings/FormatCatalogue.h"
#include "jobs/settings/GlobalObject.h"
#include "jobs/settings/ProfileStore.h"
#include "jobs/settings/SettingsStore.h"
#include "media/picture/Bitmap.h"
#include "media/probe/AVProbe.h"

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // The old value is saved before it is overwritten, and only when getenv finds the variable;
  // setenv's last argument 1 replaces any value already set.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  // Puts the saved value back, or removes the variable when it was unset before, so one test's
  // HOME or config folder does not reach the next test.
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Only the pointer is kept, not a copy, so the name must outlive the object; every use here
  // passes a string literal.
  const char* name_;
  // Empty when the variable was unset, which is how the destructor tells an unset variable from
  // one set to empty text.
  std::optional<std::string> old_;
};

// Records the builder's questions and messages instead of showing them; answer is the reply given
// to the frame-size question, and asked counts how often that question came.
class RecordingQuestions : public TJobQuestions {
 public:
  bool answer = true;
  int asked = 0;
  QStringList warnings, notices;
  // Fails the test on any other wording, then counts the question and returns the reply the case
  // chose, so a case can check both the size used and whether it was asked.
  bool AskDefaultFrameSize(const QString& text) override {
    EXPECT_EQ(text, "Error output Video Size.Use the default size 320x240?");
    ++asked;
    return answer;
  }
  // Cannot-create-folder messages are collected in order; the output-naming test expects exactly
  // one.
  void WarnOutputFolder(const QString& text) override { warnings << text; }
  void Notice(const QString& text) override { notices << text; }
};

// A settings file and a profile file in a temporary folder, and a builder on
// them whose encoder names stay as written.
struct BuilderFixture {
  // Declared first because members are built in declaration order: the two stores below take their
  // paths from dir in their initialisers, and the builder holds the stores and questions, so it
  // comes after them.
  TempDir dir;
  TSettingsStore settings{QString::fromStdString(dir.file("settings.ini"))};
  TProfileStore profile{QString::fromStdString(dir.file("profile.ini"))};
  RecordingQuestions questions;
  TJobBuilder builder{settings, profile, questions};
  // The stores already exist when these files are written, so the checks below depend on the
  // stores reading their files when asked rather than when built. An empty text still writes a
  // file, with no sections.
  BuilderFixture(const std::string& settingsText, const std::string& profileText) {
    WriteTextFile(dir.file("settings.ini"), settingsText);
    WriteTextFile(dir.file("profile.ini"), profileText);
    // With no resolver the encoder names reach the options exactly as written in the files, which
    // is what the builder tests compare against.
    builder.SetEncoderResolver(nullptr);
    // Outputs are named inside the temporary folder, so NextFreeOutputName starts from an empty
    // folder in each fixture.
    builder.SetOutputFolder(QString::fromStdString(dir.path()));
  }
  // Builds code 5 for a record and a source.
  TOutputOptions Build(TlvFilesRecord record, const TSourceFacts& source, TInputOptions* input = nullptr) {
    // in is used when the caller passes no input options; code 5 matches the [formatInfo5]
    // sections the tests write into both files.
    TInputOptions in;
    TOutputOptions out;
    builder.BuildConversionOptions(5, out, source, record, input ? *input : in);
    return out;
  }
};

// A first start: no settings file, the shipped profiles, output to a
// temporary folder.
struct ShippedBuilder {
  // s.ini is never written, so the settings read as on a first start, while the profile comes from
  // the TOLVANE_PROFILE_FILE path. The encoder resolver is left as it is, so replaced encoder
  // names produce notices.
  TempDir dir;
  TSettingsStore settings{QString::fromStdString(dir.file("s.ini"))};
  TProfileStore profile{TOLVANE_PROFILE_FILE};
  RecordingQuestions questions;
  TJobBuilder builder{settings, profile, questions};
  ShippedBuilder() { builder.SetOutputFolder(QString::fromStdString(dir.path())); }
};

// One video stream of the given size and a 44100 sample rate; the bitrates stay as TSourceFacts
// leaves them, and the range test sets them itself.
TSourceFacts Source(int w, int h) {
  TSourceFacts s;
  s.VideoStreamCount = 1;
  s.Width = w;
  s.Height = h;
  s.SampleRate = 44100;
  return s;
}

// Reads every setting from a file that does not exist and checks the first-start values, then the
// volume and priority rules.
TEST(JobsSettings, FirstStartDefaultsAndRangeRules) {
  TempDir dir;
  TSettingsStore s(QString::fromStdString(dir.file("none.ini")));
  EXPECT_EQ(s.OutPutDir(), QDir::homePath() + "/clipyard");
  EXPECT_EQ(s.SnapOutPutDir(), QDir::homePath() + "/clipyard");
  EXPECT_EQ(s.Volume(), 96) << "a first start is audible";
  EXPECT_FALSE(s.Mute());
  EXPECT_EQ(s.FormatName(), "Apple iPod Video MPEG-4 Movie (*.mp4)");
  // The dialog's default-name key yields a shorter text than the stored format caption.
  EXPECT_EQ(s.FormatName(TSettingsStore::kDialogDefaultFormatName), "iPod Video MPEG-4");
  EXPECT_EQ(s.FormatCode(), 1);
  EXPECT_EQ(s.Priority(), 1);
  // Priority 1 maps to tpNormal whatever the second argument is; the table at the end shows the
  // second argument only for values the table lacks.
  EXPECT_EQ(PriorityToThreadPriority(s.Priority(), tpHighest), tpNormal);
  EXPECT_TRUE(s.SnapFullSize() && s.SnapSmallSize() && s.SnapBmp() && s.SnapJpg());
  EXPECT_EQ(s.JpgCmp(), 30);
  // A first start shows every group folded, so the format list is five group lines (see
  // FoldingModel).
  for (int g = 0; g < kFormatGroupCount; ++g) EXPECT_TRUE(s.GroupFolded(g));
  EXPECT_FALSE(std::filesystem::exists(dir.file("none.ini"))) << "reading must not create the file";

  // A volume outside 0..128 reads as 64; text that is no number reads as the
  // default; a saved value, silence too, stays.
  for (auto [stored, shown] :
       {std::pair{"200", 64}, {"-1", 64}, {"128", 128}, {"7", 7}, {"0", 0}, {"loud", 96}}) {
    // The key is written as "volume" under "[settings]", spelled differently from the accessor's
    // key; only the stored value changes from case to case.
    WriteTextFile(dir.file("v.ini"), std::string("[settings]\nvolume=") + stored + "\n");
    EXPECT_EQ(TSettingsStore(QString::fromStdString(dir.file("v.ini"))).Volume(), shown) << stored;
  }
  // Values 0 to 3 have fixed priorities; 9 has none and returns the fallback argument, tpHigher
  // here.
  for (auto [priority, expected] : {std::pair{0, tpIdle}, {1, tpNormal}, {2, tpLower}, {3, tpLowest}, {9, tpHigher}})
    EXPECT_EQ(PriorityToThreadPriority(priority, tpHigher), expected) << priority;
}

// Sections and keys are found whatever their case, and a write rewrites one key without dropping
// the others.
TEST(JobsSettings, KeysMatchWithoutCaseAndWritesKeepTheRest) {
  TempDir dir;
  const std::string file = dir.file("sub/settings.ini");
  std::filesystem::create_directories(dir.file("sub"));
  // "Settings" and "Priority" are capitalised and a second section is present, so the writes below
  // must find the keys regardless of case and keep that section.
  WriteTextFile(file, "[Settings]\nPriority=3\nOutPutDir=/x\n[formatInfo100]\nparaZoom=pan\n");
  TSettingsStore s(QString::fromStdString(file));
  EXPECT_EQ(s.Priority(), 3);
  EXPECT_EQ(s.Ini().ReadString("FORMATINFO100", "parazoom", "lbox"), "pan");
  s.SetPriority(0);  // written as "priority", read back through "Priority"
  // Writes the folding switch of group 2, which is read back below through GroupFolded.
  s.SetGroupFolded(2, false);
  // Both names in capitals: the value 0 written through SetPriority is found whatever the case.
  EXPECT_EQ(s.Ini().ReadInteger("SETTINGS", "PRIORITY", 1), 0);
  EXPECT_FALSE(s.GroupFolded(2));
  // Keys and sections that were not written keep their values after the two writes.
  EXPECT_EQ(s.OutPutDir(), "/x");
  EXPECT_EQ(s.Ini().ReadString("formatinfo100", "PARAZOOM", ""), "pan");
  // Lookup ignores case, but the key list gives the key as it is spelled in the file.
  EXPECT_EQ(s.Ini().SectionKeys("formatInfo100"), QStringList{"paraZoom"});

  // A write makes the folder and the file.
  TSettingsStore fresh(QString::fromStdString(dir.file("new/deeper/s.ini")));
  // WriteString returns true once the value is stored; FormatCode then reads 205 from the same new
  // file, so the store sees its own write.
  ASSERT_TRUE(fresh.Ini().WriteString("settings", "FormatCode", "205"));
  EXPECT_EQ(fresh.FormatCode(), 205);
}

// Each key of the table read as stored, missing, not a number and out of its
// range: what the accessors (and so every window) get.
TEST(JobsSettings, EveryKeyReadsWithItsTableDefaultAndRange) {
  // Each table entry's Id equals its position, which SettingKey(c.id) below relies on to find a
  // key by its id.
  for (size_t i = 0; i < SettingKeys().size(); ++i)
    EXPECT_EQ(static_cast<size_t>(SettingKeys()[i].Id), i) << SettingKeys()[i].Name;
  const QString home = QDir::homePath();
  struct Case {
    TSetting id;
    const char* stored;  // nullptr: the key is missing
    QVariant expected;   // QString for texts, int for integers, bool for switches and the folding
  };
  // Out-of-range handling differs by key: Volume 129 reads as 64, while JpgCmp is clamped (150 to
  // 100, -5 to 0) and ConvertJobs -3 reads as 0. For switches like Mute and SnapBmp, "7" or "2"
  // reads as off, but GroupFolded reads "2" and "x" as folded and only "0" as unfolded.
  const Case cases[] = {
      {TSetting::OutPutDir, nullptr, home + "/clipyard"},
      {TSetting::OutPutDir, "/media/out", QString("/media/out")},
      {TSetting::SnapOutPutDir, nullptr, home + "/clipyard"},
      {TSetting::Volume, nullptr, 96},
      {TSetting::Volume, "129", 64},
      {TSetting::Volume, "0", 0},
      {TSetting::Volume, "loud", 96},
      {TSetting::Mute, nullptr, false},
      {TSetting::Mute, "1", true},
      {TSetting::Mute, "7", false},
      {TSetting::FormatName, nullptr, QString(TSettingsStore::kDefaultFormatName)},
      {TSetting::FormatCode, nullptr, 1},
      {TSetting::FormatCode, "x", 1},
      {TSetting::FormatCode, "205", 205},
      {TSetting::Priority, nullptr, 1},
      {TSetting::Priority, "9", 9},
      {TSetting::SnapFullSize, nullptr, true},
      {TSetting::SnapSmallSize, "0", false},
      {TSetting::SnapBmp, "2", false},
      {TSetting::SnapJpg, nullptr, true},
      {TSetting::JpgCmp, nullptr, 30},
      {TSetting::JpgCmp, "150", 100},
      {TSetting::JpgCmp, "-5", 0},
      {TSetting::GroupFolded, nullptr, true},
      {TSetting::GroupFolded, "0", false},
      {TSetting::GroupFolded, "2", true},
      {TSetting::GroupFolded, "x", true},
      {TSetting::TrackAudio, nullptr, QString("first")},
      {TSetting::TrackSubtitles, nullptr, QString("none")},
      {TSetting::TrackAudioLanguages, "eng,ger", QString("eng,ger")},
      {TSetting::BurnForcedSubtitles, nullptr, false},
      {TSetting::KeepSoundAsIs, "1", true},
      {TSetting::ConvertJobs, nullptr, 0},
      {TSetting::ConvertJobs, "-3", 0},
      {TSetting::ConvertJobs, "2", 2},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const TSettingKey& key = SettingKey(c.id);
    // The folding key has an empty name in the table and is stored under a group's number, so the
    // case writes it for group 3, which the GroupFolded(3) check below reads.
    const std::string name = *key.Name ? key.Name : "3";
    // A missing key is tested with an empty file; the file is rewritten for each case, and a new
    // store reads it.
    WriteTextFile(dir.file("s.ini"), c.stored ? "[" + std::string(key.Section) + "]\n" + name + "=" + c.stored + "\n" : "");
    const TSettingsStore s(QString::fromStdString(dir.file("s.ini")));
    const std::string label = name + "=" + (c.stored ? c.stored : "(missing)");
    // Each id goes through its own accessor where one exists; the track and switch keys are read
    // through the general Text and On.
    switch (c.id) {
      case TSetting::OutPutDir: EXPECT_EQ(s.OutPutDir(), c.expected.toString()) << label; break;
      case TSetting::SnapOutPutDir: EXPECT_EQ(s.SnapOutPutDir(), c.expected.toString()) << label; break;
      case TSetting::FormatName: EXPECT_EQ(s.FormatName(), c.expected.toString()) << label; break;
      case TSetting::Volume: EXPECT_EQ(s.Volume(), c.expected.toInt()) << label; break;
      case TSetting::FormatCode: EXPECT_EQ(s.FormatCode(), c.expected.toInt()) << label; break;
      case TSetting::Priority: EXPECT_EQ(s.Priority(), c.expected.toInt()) << label; break;
      case TSetting::JpgCmp: EXPECT_EQ(s.JpgCmp(), c.expected.toInt()) << label; break;
      case TSetting::Mute: EXPECT_EQ(s.Mute(), c.expected.toBool()) << label; break;
      case TSetting::SnapFullSize: EXPECT_EQ(s.SnapFullSize(), c.expected.toBool()) << label; break;
      case TSetting::SnapSmallSize: EXPECT_EQ(s.SnapSmallSize(), c.expected.toBool()) << label; break;
      case TSetting::SnapBmp: EXPECT_EQ(s.SnapBmp(), c.expected.toBool()) << label; break;
      case TSetting::SnapJpg: EXPECT_EQ(s.SnapJpg(), c.expected.toBool()) << label; break;
      case TSetting::GroupFolded: EXPECT_EQ(s.GroupFolded(3), c.expected.toBool()) << label; break;
      case TSetting::TrackAudio:
      case TSetting::TrackAudioLanguages:
      case TSetting::TrackSubtitles:
      case TSetting::TrackSubtitleLanguages: EXPECT_EQ(s.Text(c.id), c.expected.toString()) << label; break;
      case TSetting::BurnForcedSubtitles:
      case TSetting::KeepSoundAsIs: EXPECT_EQ(s.On(c.id), c.expected.toBool()) << label; break;
      case TSetting::ConvertJobs: EXPECT_EQ(s.ConvertJobs(), c.expected.toInt()) << label; break;
    }
  }

  // A format's saved zoom, as the file list shows it before a conversion.
  for (auto [stored, zoom] : {std::pair{"", "lbox"}, {"parazoom=\n", "lbox"}, {"paraZoom=pan\n", "pan"}}) {
    WriteTextFile(dir.file("z.ini"), std::string("[formatInfo7]\n") + stored);
    EXPECT_EQ(TSettingsStore(QString::fromStdString(dir.file("z.ini"))).SavedZoom(7), zoom) << stored;
  }
}

TEST(JobsGlobal, ObjectFieldsAndServices) {
  TempDir dir;
  // The settings file is placed in the folder named by TOLVANE_CONFIG_DIR, so pointing it at the
  // temporary folder keeps the test away from the user's own settings.
  ScopedEnv config("TOLVANE_CONFIG_DIR", dir.path());
  TGlobalObject g;
  EXPECT_EQ(g.SettingsFile(), QString::fromStdString(dir.path()) + "/tolvanedor3erozidururo.ini");
  EXPECT_TRUE(g.ProfileFile().endsWith("data/tolvanezod3iraredav.ini")) << g.ProfileFile().toStdString();
  // Once a file with the profile's name is present in the config folder, DefaultProfileFile
  // returns that copy instead of the data path shown above.
  WriteTextFile(dir.file("tolvanezod3iraredav.ini"), "[formatInfo1]\n");
  EXPECT_EQ(DefaultProfileFile(), QString::fromStdString(dir.file("tolvanezod3iraredav.ini")));
  EXPECT_EQ(g.ProductName(), "Tolvane DOR 3ER Ozidururo");
  EXPECT_EQ(g.VersionText(), " ver 1.10 ");

  // Setters ignore values that fail their rule.
  g.SetSettingsFile("/a");
  g.SetProductName("");
  g.SetProfileFile("/a/b.ini");
  // "/a" and the empty product name were refused, so both values stay as they were; the profile
  // path was accepted.
  EXPECT_EQ(g.SettingsFile(), QString::fromStdString(dir.path()) + "/tolvanedor3erozidururo.ini");
  EXPECT_EQ(g.ProductName(), "Tolvane DOR 3ER Ozidururo");
  EXPECT_EQ(g.ProfileFile(), "/a/b.ini");

  // RightText returns the last n characters: a count past the length gives the whole text and 0
  // gives empty text.
  for (auto [text, n, right] : {std::tuple{"abcdef", 3, "def"}, {"ab", 5, "ab"}, {"ab", 0, ""}})
    EXPECT_EQ(TGlobalObject::RightText(text, n), right);
  // For example, the parts 2, 5, 0, 7 yield " 2.507 ", padded with a space on each side like
  // VersionText.
  EXPECT_EQ(TGlobalObject::FileVersionText(2, 5, 0, 7), " 2.507 ");
  EXPECT_TRUE(TGlobalObject::ReadFileVersion().startsWith(' ') && TGlobalObject::ReadFileVersion().endsWith(' '));
  // The check writes a probe file into the folder; the loop then confirms that no file with the
  // probe's prefix remains.
  EXPECT_TRUE(TGlobalObject::IsFolderWritable(QString::fromStdString(dir.path())));
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(entry.path().filename().string().rfind("DA", 0), 0u) << "the probe file was left behind";
  EXPECT_FALSE(TGlobalObject::IsFolderWritable(QString::fromStdString(dir.file("missing"))));
  EXPECT_FALSE(TGlobalObject::GetLoginName().isEmpty());
  // Known folder ids map to the config folder and the home folder, each with a trailing slash; an
  // unknown id such as 12345 gives empty text.
  EXPECT_EQ(TGlobalObject::GetSpecialFolder(TGlobalObject::CSIDL_COMMON_APPDATA), ConfigFolder() + "/");
  EXPECT_EQ(TGlobalObject::GetSpecialFolder(TGlobalObject::CSIDL_PROFILE), QDir::homePath() + "/");
  EXPECT_EQ(TGlobalObject::GetSpecialFolder(12345), "");
}

// Checks that every catalogue entry's code lies in its group's hundred and that the captions are
// spelled as shown.
TEST(JobsCatalogue, EntriesCodesAndCaptions) {
  int entries = 0;
  std::set<int> codes;
  for (const TFormatGroup& g : FormatCatalogue())
    for (const TFormatEntry& e : g.Entries) {
      ++entries;
      codes.insert(e.Code);
      // A code's group is its hundreds, so code 208 belongs to group 2 and code 1 to group 0.
      EXPECT_EQ(e.Code / 100, g.Number) << e.Caption;
      EXPECT_EQ(FormatCaption(e.Code), e.Caption);
    }
  // 35 entries and 35 distinct codes means no code appears twice.
  EXPECT_EQ(entries, 35);
  EXPECT_EQ(codes.size(), 35u);
  const std::vector<std::pair<int, const char*>> spelled = {
      {0, "WMV Video(*.wmv)"},
      {102, "Mobile Phone 3GP2 h263 Video(*.3gp)"},
      {208, "DV - NTSC -Digital Video Format (*.dv)"},
      {301, "AAC Advanced Audio Codec (*.aac)"},
      {303, "WMA - Windows Media Audio (*.wma)"},
      {400, "MP4 H.264 - Constant Quality (*.mp4)"},
      {406, "MKV - Keep Streams, No Re-encoding (*.mkv)"},
      {1, "Apple iPod Video MPEG-4 Movie (*.mp4)"}};
  for (auto [code, caption] : spelled) EXPECT_EQ(FormatCaption(code), caption);
  EXPECT_STREQ(FormatCatalogue()[0].Caption, "Windows Media Video");
  EXPECT_STREQ(FormatCatalogue()[2].Caption, "General Video formats");
  EXPECT_STREQ(FormatCatalogue()[3].Caption, "General Audio formats");
  EXPECT_STREQ(FormatCatalogue()[4].Caption, "Modern formats");
  // 106 and 411 fall in the gaps within and after groups, and -1 lies before code 0; none is a
  // format.
  EXPECT_FALSE(IsFormatCode(106));
  EXPECT_FALSE(IsFormatCode(411));
  EXPECT_FALSE(IsFormatCode(-1));
}

// Captions saved by earlier versions carry the misspellings they showed; they
// are shown and matched as spelled now, and the stored text is left alone.
TEST(JobsCatalogue, SavedCaptionsWithOldMisspellingsAreShownCorrected) {
  const std::pair<const char*, const char*> cases[] = {
      {"AAC Advenced Audio Codec (*.aac)", "AAC Advanced Audio Codec (*.aac)"},
      {"WMA - Windows Meida Audio (*.wma)", "WMA - Windows Media Audio (*.wma)"},
      {"General Video formates", "General Video formats"},
      {"Windows Meida Video", "Windows Media Video"},
      {"AVI Video (*.avi)", "AVI Video (*.avi)"},
      {"Meidaformates", "Meidaformates"},  // whole words only
  };
  for (auto [saved, shown] : cases) EXPECT_EQ(CorrectedCaption(saved), shown) << saved;

  TempDir dir;
  // The saved caption is misspelled, and "[lstformat] 3=0" unfolds group 3, so entry 303 has a
  // line the list can select.
  WriteTextFile(dir.file("s.ini"), "[settings]\nFormatName=WMA - Windows Meida Audio (*.wma)\nFormatCode=303\n"
                                   "[lstformat]\n3=0\n");
  TSettingsStore settings(QString::fromStdString(dir.file("s.ini")));
  // The accessor returns the corrected spelling, though the file keeps the old text (checked at
  // the end).
  EXPECT_EQ(settings.FormatName(), "WMA - Windows Media Audio (*.wma)");
  TFormatListModel list;
  // The corrected name matches entry 303's caption, so that line is selected.
  list.Build(settings, settings.FormatName());
  ASSERT_GE(list.SelectedLine(), 0);
  EXPECT_EQ(list.Lines()[list.SelectedLine()].Code, 303);
  // Reading and listing do not rewrite the stored caption.
  EXPECT_EQ(settings.Ini().ReadString(TSettingsStore::kSection, "FormatName", ""),
            "WMA - Windows Meida Audio (*.wma)");
}

TEST(JobsCatalogue, FoldingModel) {
  TempDir dir;
  TSettingsStore settings(QString::fromStdString(dir.file("s.ini")));
  TFormatListModel list;
  list.Build(settings, settings.FormatName());
  // Five lines, one per folded group, indexed 0 to 4 in catalogue order.
  ASSERT_EQ(list.LineCount(), 5);  // first start: every group folded
  EXPECT_EQ(list.SelectedLine(), -1);  // the default caption is no line
  EXPECT_EQ(list.LineCaption(2), "General Video formats");

  ASSERT_TRUE(list.ToggleGroup(2));
  ASSERT_EQ(list.LineCount(), 15);
  EXPECT_EQ(list.LineCaption(3), "MPEG-1 Video (*.mpg)");
  EXPECT_EQ(list.Lines()[12].Code, 209);
  EXPECT_TRUE(list.Lines()[13].IsGroup);
  // LineOfCaption gives the entry's line, 10 here, and SetSelectedLine stores it.
  list.SetSelectedLine(list.LineOfCaption("Xvid Video (*.avi)"));
  EXPECT_EQ(list.SelectedLine(), 10);
  EXPECT_FALSE(list.ToggleGroup(10));  // an entry line chooses, it does not fold

  // Writes each group's folding switch to the settings, so the next Build starts with group 2
  // open.
  list.SaveFoldingState(settings);
  EXPECT_FALSE(settings.GroupFolded(2));
  TFormatListModel again;
  again.Build(settings, " Xvid Video (*.avi) ");
  EXPECT_EQ(again.LineCount(), 15);
  EXPECT_EQ(again.SelectedLine(), 10);

  ASSERT_TRUE(again.ToggleGroup(2));
  ASSERT_EQ(again.LineCount(), 5);
  EXPECT_EQ(again.LineCaption(3), "General Audio formats");
  EXPECT_EQ(again.SelectedLine(), -1);

  // The last group unfolds to its eleven entries, in code order.
  ASSERT_EQ(again.LineCaption(4), "Modern formats");
  ASSERT_TRUE(again.ToggleGroup(4));
  ASSERT_EQ(again.LineCount(), 16);
  for (int i = 0; i <= 10; ++i) EXPECT_EQ(again.Lines()[5 + i].Code, 400 + i);
  EXPECT_EQ(again.LineCaption(15), "Animated GIF (*.gif)");
}

TEST(JobsProfile, ListItemsAndAdoptionRanges) {
  struct Case {
    const char* list;
    int items;
    std::optional<std::pair<double, double>> range;
  };
  // "as source" counts as an item, but these cases never take it as a bound; "null" reads as no
  // items, the same as empty text. A single number, or ",128" with an empty first item, gives no
  // range.
  const Case cases[] = {
      {"as source,8000,22050,44100", 4, std::pair{8000.0, 44100.0}},
      {"64,128", 2, std::pair{64.0, 64.0}},
      {"as source,64", 2, std::pair{64.0, 64.0}},
      {"32,64,96.5", 3, std::pair{32.0, 96.5}},
      {"128", 1, std::nullopt},
      {",128", 2, std::nullopt},
      {"null", 0, std::nullopt},
      {"", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProfileListItems(c.list).size(), c.items) << c.list;
    const auto range = ProfileRange(c.list);
    ASSERT_EQ(range.has_value(), c.range.has_value()) << c.list;
    if (range) {
      EXPECT_EQ(std::pair(range->Min, range->Max), *c.range) << c.list;
    }
  }
  // A non-numeric item other than "as source" in a list makes the range an error, not a shorter
  // range.
  EXPECT_THROW(ProfileRange("as source,fast,128"), TJobError);
}

// Maps the names the dialog shows to the encoder names written to the settings; a name with no
// mapping, such as "theora" or "speex", yields no value.
TEST(JobsProfile, DialogMappings) {
  for (auto [shown, written] : {std::pair{"MPEG-4", "mpeg4"}, {"xvid", "libxvid"}, {"h264", "libx264"},
                                {"wmv2", "wmv2"}, {"dvvideo", "dvvideo"}, {"h265", "libx265"},
                                {"av1", "libsvtav1"}, {"vp9", "libvpx-vp9"}, {"gif", "gif"}, {"copy", "copy"}})
    EXPECT_EQ(VideoEncoderParameter(shown), QString(written)) << shown;
  EXPECT_FALSE(VideoEncoderParameter("theora"));
  // Matching is not limited to exact text: "pcm_mulaw " with its trailing space and the long
  // mu-law caption both map to pcm_mulaw.
  for (auto [shown, written] : {std::pair{"aac", "libfaac"}, {"ogg", "vorbis"}, {"AC-3", "ac3"},
                                {"pcm_s16", "pcm_s16le"}, {"wma2", "wmav2"}, {"pcm_mulaw ", "pcm_mulaw"},
                                {"ccitt mu-law(8-bit)", "pcm_mulaw"}, {"mp2", "mp2"}, {"opus", "libopus"},
                                {"flac", "flac"}, {"copy", "copy"}})
    EXPECT_EQ(AudioEncoderParameter(shown), QString(written)) << shown;
  EXPECT_FALSE(AudioEncoderParameter("speex"));
  EXPECT_EQ(ChannelParameter("mono 1 channel"), QString("1"));
  EXPECT_EQ(ChannelParameter("as source"), QString("as source"));
  // The volume is written on a scale where 256 stands for 100%: 25% is 64 and 400% is 1024; 33%,
  // 0% and non-percentage text give no value.
  for (auto [shown, written] : {std::pair{"25%", "64"}, {"100%", "256"}, {"400%", "1024"}})
    EXPECT_EQ(VolumeParameter(shown), QString(written)) << shown;
  for (const char* shown : {"33%", "0%", "x", ""}) EXPECT_FALSE(VolumeParameter(shown)) << shown;
}

TEST(JobsProfile, DefaultChoicesAreWhatTheDialogSavesAfterDefault) {
  BuilderFixture f("",
                   "[formatInfo5]\nVideoSize=176x144,320x240\niVideoSize=1\nVideoEncoder=mpeg-4,h264\n"
                   "iVideoEncoder=1\nparaLevel=30\nparaGop=abc\nparaCoder=0\nparaBitExact=TRUE\n"
                   "VideoBitRate=as source,256\niVideoBitRate=7\nAudioEncoder=mp3,gsm\niAudioEncoder=1\n"
                   "SampleRate=44100\nChannel=as source,mono 1 channel,stereo 2 channels\niChannel=2\n"
                   "Volume=50%,100%\niVolume=1\n");
  // Builds the choices the dialog saves when Default is pressed, from the profile section alone:
  // each index picks its list item, as with iVideoSize=1 giving 320x240, h264 mapped to libx264,
  // gsm to libgsm, and 100% to 256.
  const TFormatChoices c = DefaultChoices(f.profile, 5);
  // The keys are lower case. iVideoBitRate=7 lies past the two-item list, so it becomes -1 with an
  // empty value; paraGop=abc gets no entry, and a section without a zoom gets "full".
  const TFormatChoices expected = {
      {"description", ""},           {"ivideosize", "1"},         {"paravideosize", "320x240"},
      {"ivideobitrate", "-1"},       {"paravideobitrate", ""},    {"iframerate", "-1"},
      {"paraframerate", ""},         {"parazoom", "full"},        {"ivideoencoder", "1"},
      {"paravideoencoder", "libx264"}, {"paralevel", "30"},       {"paracoder", "0"},
      {"parabitexact", "TRUE"},      {"isamplerate", "0"},        {"parasamplerate", "8000"},
      {"iaudiobitrate", "-1"},       {"paraaudiobitrate", ""},    {"ichannel", "2"},
      {"parachannel", "1"},          {"ivolume", "1"},            {"paravolume", "256"},
      {"iaudioencoder", "1"},        {"paraaudioencoder", "libgsm"}};
  EXPECT_EQ(c, expected);

  // A section with saved choices is read as it is; one without takes these.
  TFormatChoiceReader unsaved(f.settings.Ini(), f.profile, 5);
  // The settings file has no [formatInfo5] section, so the reader serves the profile defaults, and
  // it finds a key given in capitals.
  EXPECT_TRUE(unsaved.UsingDefaults());
  EXPECT_EQ(unsaved.Read("PARAVIDEOENCODER", "x"), "libx264");
  // Once any choice is saved in the section, the reader uses only the saved values: a key missing
  // there returns the caller's default "x", not the profile's libx264.
  f.settings.Ini().WriteString("formatInfo5", "paraAudioEncoder", "mp2");
  TFormatChoiceReader saved(f.settings.Ini(), f.profile, 5);
  EXPECT_FALSE(saved.UsingDefaults());
  EXPECT_EQ(saved.Read("paraVideoEncoder", "x"), "x");
}

TEST(JobsBuilder, OutputNaming) {
  TempDir dir;
  const QString folder = QString::fromStdString(dir.path());
  // The source's last extension is dropped and "_(new)" plus the given suffix is appended in the
  // output folder.
  EXPECT_EQ(NextFreeOutputName(folder, "/v/clip.wmv", ".3gp"), folder + "/clip_(new).3gp");
  WriteTextFile(dir.file("clip_(new).3gp"), "x");
  WriteTextFile(dir.file("clip_(new_1).3gp"), "x");
  // Both clip_(new) and clip_(new_1) are taken, so the numbering moves to _(new_2); a folder
  // ending in "/" does not produce a double slash.
  EXPECT_EQ(NextFreeOutputName(folder + "/", "/v/clip.wmv", ".3gp"), folder + "/clip_(new_2).3gp");
  // Only the last extension is removed, "a.b.c" giving "a.b", and the suffix may carry more than
  // the extension.
  EXPECT_EQ(NextFreeOutputName(folder, "/v/a.b.c", "_ipod.mp4"), folder + "/a.b_(new)_ipod.mp4");
  // The link points at nothing, and it still counts as taken, so the link itself blocks the name
  // rather than what it points to.
  std::filesystem::create_symlink(dir.file("nowhere"), dir.file("link_(new).mp4"));
  EXPECT_EQ(NextFreeOutputName(folder, "link.avi", ".mp4"), folder + "/link_(new_1).mp4");

  // A folder that cannot be made: a warning, then the default folder, saved.
  ScopedEnv home("HOME", dir.path());
  // A plain file stands where a folder is needed, so "plainfile/out" cannot be made.
  WriteTextFile(dir.file("plainfile"), "x");
  BuilderFixture f("[settings]\nOutPutDir=" + dir.file("plainfile/out") + "\n", "");
  // An empty folder makes the builder use the folder saved in the settings, the one that cannot be
  // made.
  f.builder.SetOutputFolder("");
  const QString name = f.builder.MakeOutputFileName("/v/clip.wmv", ".avi");
  EXPECT_EQ(name, folder + "/clipyard/clip_(new).avi");
  ASSERT_EQ(f.questions.warnings.size(), 1);
  EXPECT_EQ(f.questions.warnings[0], "Cannot create output directory:" + QString::fromStdString(dir.file("plainfile/out")) +
                                         ".It will create default directory " + folder + "/clipyard!");
  // The default folder, under the HOME set above, is written back as the new output folder and
  // made on disk.
  EXPECT_EQ(f.settings.OutPutDir(), folder + "/clipyard");
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("clipyard")));
}

// One zoom case: the source size and the record's crops going in, and the frame size, aspect,
// filter chain and output crops expected from the builder.
struct ZoomCase {
  const char* name;
  const char* zoom;
  int sw, sh;
  const char* size;                // "paraVideoSize"
  std::array<int, 4> crop;         // record: top, left, bottom, right
  const char* frameSize;
  const char* aspect;
  const char* filters;
  std::array<int, 4> outCrop;      // output: top, left, bottom, right
};

TEST(JobsBuilder, ZoomModes) {
  // Worked values: lbox fits 1280x720 into 320 wide, giving 320x180 and a (240-180)/2 = 30 pad at
  // the top; pan keeps 720 rows of 1280 and cuts (1280-960)/2 = 160 columns from each side. With a
  // crop, lbox sizes through the filter chain and leaves FrameSize empty.
  const ZoomCase cases[] = {
      {"lbox same shape", "lbox", 640, 480, "320x240", {}, "320x240", "320:240", "pad=320:240:0:0", {}},
      {"lbox wide source", "lbox", 1280, 720, "320x240", {}, "320x180", "320:180", "pad=320:240:0:30", {}},
      {"lbox tall source", "lbox", 720, 576, "320x240", {}, "300x240", "300:240", "pad=320:240:10:0", {}},
      {"lbox with crop", "lbox", 640, 480, "320x240", {8, 0, 0, 0}, "", "320:240",
       "crop=640:472:0:8,scale=320:240,pad=320:240:0:0", {8, 0, 0, 0}},
      {"full with crops", "full", 640, 480, "320x240", {8, 4, 6, 2}, "320x240", "320:240", "", {8, 4, 6, 2}},
      {"full as source", "full", 352, 288, "as source", {}, "352x288", "352:288", "", {}},
      {"full as source, cropped", "full", 640, 480, "as source", {8, 4, 6, 2}, "634x466", "634:466", "", {8, 4, 6, 2}},
      {"pan wide", "pan", 1280, 720, "320x240", {}, "320x240", "320:240", "", {0, 160, 0, 160}},
      {"pan wide cropped", "pan", 1280, 720, "320x240", {0, 10, 0, 30}, "320x240", "320:240", "", {0, 150, 0, 170}},
      {"pan tall", "pan", 480, 640, "320x240", {}, "320x240", "320:240", "", {140, 0, 140, 0}},
      {"pan 4:3", "pan", 640, 480, "320x240", {}, "320x240", "320:240", "", {}},
      {"center smaller, wide", "center", 1280, 720, "320x240", {}, "320x240", "320:240", "pad=320:240:0:30:black", {}},
      {"center taller target", "center", 640, 360, "320x480", {}, "320x480", "320:480", "pad=640:660:0:150:black", {}},
      {"center larger, same shape", "center", 320, 240, "640x480", {}, "640x480", "640:480", "pad=320:240:0:0:black", {}},
      {"center same size", "center", 320, 240, "320x240", {}, "320x240", "320:240", "pad=320:240:0:0:black", {}},
      {"center wider target", "center", 320, 240, "640x240", {}, "320x240", "640:240", "pad=640:240:160:0:black", {}},
      {"unknown zoom", "orig", 640, 480, "320x240", {}, "", "", "", {}},
  };
  for (const ZoomCase& c : cases) {
    // Only the settings are written; the profile is empty, so the saved size and encoder are all
    // the builder reads.
    BuilderFixture f(std::string("[formatInfo5]\nparaVideoEncoder=mpeg4\nparaVideoSize=") + c.size + "\n", "");
    TlvFilesRecord record;
    record.Zoom = c.zoom;
    record.CropTop = c.crop[0], record.CropLeft = c.crop[1], record.CropBottom = c.crop[2], record.CropRight = c.crop[3];
    TInputOptions in;
    TOutputOptions out;
    f.builder.PrepareOptions(5, record, in, out);  // sets the crops as the run control does
    // PrepareOptions replaces the record's zoom with the saved choice (a section with no paraZoom
    // gives "lbox"), so the case's zoom is put back before building.
    record.Zoom = c.zoom;
    f.builder.BuildConversionOptions(5, out, Source(c.sw, c.sh), record, in);
    EXPECT_EQ(out.FrameSize, c.frameSize) << c.name;
    EXPECT_EQ(out.AspectRatio, c.aspect) << c.name;
    EXPECT_EQ(out.VideoFilters, c.filters) << c.name;
    EXPECT_EQ((std::array{out.CropTop, out.CropLeft, out.CropBottom, out.CropRight}), c.outCrop) << c.name;
  }
}

TEST(JobsBuilder, FrameSizeRules) {
  struct Case {
    const char* encoder;
    const char* size;  // nullptr: key missing
    bool answer;
    const char* frameSize;
    int asked;
  };
  // h263 sizes are moved to fixed sizes: 320x240 becomes 352x288, 400x300 and 900x700 become
  // 704x576, while 176x144 and 100x80 stay. An unreadable width ("abcx200") takes the 640 source
  // width; a missing, half or zero size asks once, and the answer picks 320x240 or the 640x480
  // source size.
  const Case cases[] = {
      {"h263", "320x240", true, "352x288", 0},   {"h263", "176x144", true, "176x144", 0},
      {"h263", "400x300", true, "704x576", 0},   {"h263", "900x700", true, "704x576", 0},
      {"h263", "100x80", true, "100x80", 0},     {"mpeg4", "320x240", true, "320x240", 0},
      {"mpeg4", "abcx200", true, "640x200", 0},  {"mpeg4", nullptr, true, "320x240", 1},
      {"mpeg4", nullptr, false, "640x480", 1},   {"mpeg4", "320x", true, "320x240", 1},
      {"mpeg4", "0x0", true, "320x240", 1},
  };
  for (const Case& c : cases) {
    // The zoom is "full" in both the settings and the record, so the frame size depends only on
    // the encoder and the size.
    std::string settings = std::string("[formatInfo5]\nparaZoom=full\nparaVideoEncoder=") + c.encoder + "\n";
    if (c.size) settings += std::string("paraVideoSize=") + c.size + "\n";
    BuilderFixture f(settings, "");
    f.questions.answer = c.answer;
    TlvFilesRecord record;
    record.Zoom = "full";
    const TOutputOptions out = f.Build(record, Source(640, 480));
    EXPECT_EQ(out.FrameSize, c.frameSize) << c.encoder << " " << (c.size ? c.size : "(missing)");
    EXPECT_EQ(f.questions.asked, c.asked) << (c.size ? c.size : "(missing)");
  }
}

TEST(JobsBuilder, AudioOnlyFormats) {
  // The empty audio encoder and the profile's Format=AC3 give an audio-only job: the container
  // name is "ac3" in lower case, video and subtitles are off, and the input is told "vn=1".
  BuilderFixture f("[formatInfo5]\nparaAudioEncoder=\nparaSampleRate=22050\nparaChannel=1\n",
                   "[formatInfo5]\nFormat=AC3\n");
  TInputOptions in;
  TlvFilesRecord record;
  const TOutputOptions out = f.Build(record, Source(320, 240), &in);
  EXPECT_EQ(out.AudioVolume, 3);  // a missing "paraVolume" reads as 3
  EXPECT_EQ(out.AudioCodec, "");
  EXPECT_EQ(out.FileFormat, "ac3");
  EXPECT_EQ(out.AudioChannels, 1);
  EXPECT_EQ(out.AudioSampleRate, 22050);
  // No bitrate is saved, so the audio bitrate is 128000.
  EXPECT_EQ(out.AudioBitrate, 128000);
  EXPECT_EQ(in.ExtOptions, "vn=1");
  EXPECT_TRUE(out.DisableVideo && out.DisableSubtitle);
  EXPECT_TRUE(out.FrameSize.empty() && out.VideoCodec.empty());

  // A paraVolume of 256 (100%) and "as source" channels both come out as -1, which leaves the
  // volume and channel count unset in the options.
  BuilderFixture g("[formatInfo5]\nparaVolume=256\nparaChannel=as source\nparaVideoEncoder= \n", "");
  const TOutputOptions plain = g.Build(record, Source(320, 240));
  EXPECT_EQ(plain.AudioCodec, "libfaac");  // the reader's default, before the libraries are asked
  EXPECT_EQ(plain.AudioVolume, -1);
  EXPECT_EQ(plain.AudioChannels, -1);
}

TEST(JobsBuilder, SourceValuesKeptWithinTheProfileRange) {
  // The profile gives each value an "as source" list with its bounds, plus a fallback in kilo
  // units: sample rate 8000 to 44100 falling back to 22050, audio bitrate 64 to 128 falling back
  // to 96, video bitrate 256 to 1500 falling back to 512.
  const std::string profile =
      "[formatInfo5]\nSampleRate=as source,8000,22050,44100\nparaSampleRate=22050\n"
      "AudioBitRate=as source,64,96,128\nparaAudioBitRate=96\nVideoBitRate=as source,256,1500\n"
      "paraVideoBitRate=512\n";
  const std::string asSource =
      "[formatInfo5]\nparaVideoEncoder=mpeg4\nparaVideoSize=as source\nparaSampleRate=as source\n"
      "paraAudioBitRate=as source\nparaVideoBitRate=as source\n";
  struct Case {
    int sampleRate, audioBits, videoBits;
    int outRate, outAudio, outVideo;
  };
  // Source bitrates are in bits per second, and they are compared against the kilo bounds: 320000
  // is above 128 kbit and takes the 96000 fallback, while 1000000 lies within 256 to 1500 kbit and
  // is kept.
  const Case cases[] = {
      {32000, 100000, 1000000, 32000, 100000, 1000000},  // all within: kept
      {48000, 320000, 4000000, 22050, 96000, 512000},    // all above: the profile's fallbacks
      {8000, 64000, 256000, 8000, 64000, 256000},        // the bounds are inside
      {-1, -1, -1, 22050, 96000, 512000},                // unknown source values
  };
  for (const Case& c : cases) {
    BuilderFixture f(asSource, profile);
    TSourceFacts s = Source(320, 240);
    s.SampleRate = c.sampleRate, s.AudioBitRate = c.audioBits, s.VideoBitRate = c.videoBits;
    TlvFilesRecord record;
    const TOutputOptions out = f.Build(record, s);
    EXPECT_EQ(out.AudioSampleRate, c.outRate) << c.sampleRate;
    EXPECT_EQ(out.AudioBitrate, c.outAudio) << c.audioBits;
    EXPECT_EQ(out.VideoBitrate, c.outVideo) << c.videoBits;
    // 44100 is the sample rate's upper bound and still in range; 128001 is one bit above 128 kbit
    // and out.
    EXPECT_TRUE(f.builder.SourceValueInRange(5, TValueKind::SampleRate, 44100));
    EXPECT_FALSE(f.builder.SourceValueInRange(5, TValueKind::AudioBitRate, 128001));
  }
  // Typed values win over the source; a fallback that is not a number is an error.
  BuilderFixture typed("[formatInfo5]\nparaVideoEncoder=mpeg4\nparaSampleRate=11025\nparaAudioBitRate=56.5\n"
                       "paraVideoBitRate=900\n", profile);
  TlvFilesRecord record;
  const TOutputOptions out = typed.Build(record, Source(320, 240));
  EXPECT_EQ(out.AudioSampleRate, 11025);
  EXPECT_EQ(out.AudioBitrate, 56500);
  EXPECT_EQ(out.VideoBitrate, 900000);
  // An "as source" value outside the range needs the fallback, and "fast" is no number, so the
  // build throws; so does a list whose bounds are not numbers.
  BuilderFixture broken(asSource, "[formatInfo5]\nparaVideoBitRate=fast\n");
  EXPECT_THROW(broken.Build(record, Source(320, 240)), TJobError);
  BuilderFixture badRange(asSource, "[formatInfo5]\nVideoBitRate=as source,low,high\n");
  EXPECT_THROW(badRange.Build(record, Source(320, 240)), TJobError);
  BuilderFixture crop("[formatInfo5]\nparaVideoEncoder=mpeg4\nparaVideoSize=320x240\n", "");
  // 240 rows cropped at the top and 2 at the bottom exceed the 240-row source, so the build throws
  // instead of making a negative size.
  record.CropTop = 240;
  record.CropBottom = 2;
  EXPECT_THROW(crop.Build(record, Source(320, 240)), TJobError);
}

TEST(JobsBuilder, DiscTargetsEncodersAndPresets) {
  struct Case {
    const char* format;
    const char* encoder;
    const char* size;
    int target, norm;
    const char* aspect;  // with an unknown zoom, so only the target sets it
    const char* codec;
    const char* preset;
    const char* fileFormat;
  };
  // Format names match regardless of case; the norm is 2 for NTSC, 1 for PAL and 0 otherwise.
  // H.264 presets are "libx264-" plus the lower-case format name, and only some names (psp, iPod,
  // 3g2, mov) are passed on as the container.
  const Case cases[] = {
      {"NTSC-DVD", "mpeg2video", "720x480", 3, 2, "16:9", "mpeg2video", "", ""},
      {"ntsc-dvd", "mpeg2video", "720x576", 3, 2, "4:3", "mpeg2video", "", ""},
      {"pal-dvd", "mpeg2video", "720x576", 3, 1, "16:9", "mpeg2video", "", ""},
      {"ntsc-vcd", "mpeg1video", "352x240", 1, 2, "4:3", "mpeg1video", "", ""},
      {"pal-svcd", "mpeg2video", "480x576", 3, 1, "4:3", "mpeg2video", "", ""},  // mpeg2video means DVD
      {"mpeg", "mpeg2video", "720x576", 3, 0, "", "mpeg2video", "", ""},
      {"psp", "libx264", "320x240", 0, 0, "", "libx264", "libx264-psp", "psp"},
      {"iPod", "libx264", "320x240", 0, 0, "", "libx264", "libx264-ipod", "iPod"},
      {"ps3", "libx264", "320x240", 0, 0, "", "libx264", "libx264-ps3", ""},
      {"mp4", "libx264", "320x240", 0, 0, "", "libx264", "libx264-mp4", ""},
      {"3g2", "h263", "176x144", 0, 0, "", "h263", "", "3g2"},
      {"mov", "flv", "320x240", 0, 0, "", "", "", "mov"},  // other names leave the container's encoder
  };
  for (const Case& c : cases) {
    // The zoom is "none" in the settings and the record, so only the disc target sets the aspect;
    // the source is 720x576 in every case.
    BuilderFixture f(std::string("[formatInfo5]\nparaZoom=none\nparaVideoEncoder=") + c.encoder +
                         "\nparaVideoSize=" + c.size + "\n",
                     std::string("[formatInfo5]\nFormat=") + c.format + "\n");
    TlvFilesRecord record;
    record.Zoom = "none";
    const TOutputOptions out = f.Build(record, Source(720, 576));
    EXPECT_EQ(out.Target, c.target) << c.format;
    EXPECT_EQ(out.TargetNorm, c.norm) << c.format;
    EXPECT_EQ(out.AspectRatio, c.aspect) << c.format;
    EXPECT_EQ(out.VideoCodec, c.codec) << c.format;
    EXPECT_EQ(out.VideoPreset, c.preset) << c.format;
    EXPECT_EQ(out.FileFormat, c.fileFormat) << c.format;
  }
}

TEST(JobsBuilder, PreparedFieldsAndTheHookRule) {
  TempDir out;
  // The saved output folder, together with the profile's FileExt, decides the output name:
  // clip_(new).3gp in that folder.
  BuilderFixture f("[settings]\nOutPutDir=" + out.path() + "\n[formatInfo5]\nparaVideoEncoder=mpeg4\n",
                   "[formatInfo5]\nFileExt=3gp\n");
  f.builder.SetOutputFolder("");
  TlvFilesRecord record;
  record.SourceFile = "/v/clip.wmv";
  TInputOptions in;
  TOutputOptions o;
  f.builder.PrepareOptions(5, record, in, o);
  EXPECT_EQ(in.FileName, "/v/clip.wmv");
  EXPECT_EQ(in.StartTime, 0);
  EXPECT_EQ(o.FileName, out.file("clip_(new).3gp"));
  // With the record's crops untouched, every side reads -1; once one side is set, all four are
  // passed, the others as 0.
  EXPECT_EQ(o.CropTop, -1);
  EXPECT_EQ(o.RecordingTime, TOutputOptions().RecordingTime);
  EXPECT_EQ(record.Zoom, "lbox");  // saved choices without "parazoom"

  // The trim start and length pass straight into the input start time and the output recording
  // time; without them the recording time keeps its default.
  record.TrimStart = 1500000;
  record.TrimLength = 2000000;
  record.CropRight = 4;
  TInputOptions in2;
  TOutputOptions o2;
  f.builder.PrepareOptions(5, record, in2, o2);
  EXPECT_EQ(in2.StartTime, 1500000);
  EXPECT_EQ(o2.RecordingTime, 2000000);
  EXPECT_EQ((std::array{o2.CropTop, o2.CropLeft, o2.CropBottom, o2.CropRight}), (std::array{0, 0, 0, 4}));

  // The effects hook is needed only when something must be drawn on or changed in the pictures; a
  // new record needs none, and any one of these colour fields changed on its own turns it on.
  TlvFilesRecord neutral;
  EXPECT_FALSE(NeedsCustomHook(neutral));
  auto with = [&](auto change) {
    TlvFilesRecord r;
    change(r);
    return NeedsCustomHook(r);
  };
  EXPECT_TRUE(with([](TlvFilesRecord& r) { r.Brightness = 200; }));
  EXPECT_TRUE(with([](TlvFilesRecord& r) { r.Contrast = 1; }));
  EXPECT_TRUE(with([](TlvFilesRecord& r) { r.Saturation = 0; }));
  EXPECT_TRUE(with([](TlvFilesRecord& r) { r.Exposure = -3; }));
  // Builds a watermark item; Kind is 1 for an image and 0 for text, and an item with neither text
  // nor image has nothing to draw and needs no hook.
  auto item = [](const char* text, const char* image) {
    TWmRec w;
    w.Text = text;
    w.ImageFile = image;
    w.Kind = *image ? 1 : 0;
    return w;
  };
  EXPECT_TRUE(with([&](TlvFilesRecord& r) { r.WaterMarks.push_back(item("hi", "")); }));
  EXPECT_TRUE(with([&](TlvFilesRecord& r) { r.WaterMarks.push_back(item("", "/a.bmp")); }));
  EXPECT_FALSE(with([&](TlvFilesRecord& r) { r.WaterMarks.push_back(item("", "")); }));
  // A later item with something to draw needs the hook even when the first is empty.
  EXPECT_TRUE(with([&](TlvFilesRecord& r) {
    r.WaterMarks.push_back(item("", ""));
    r.WaterMarks.push_back(item("second only", ""));
  }));
}

// The shipped profile with no saved choices: a first conversion is a real
// video conversion with the offered defaults, and unusable encoder names are
// replaced by the libraries' nearest ones.
// The builder sizes what the engine encodes: turned pictures, and no cover art.
TEST(JobsBuilder, SourceFactsOfTurnedClipsAndCoverArt) {
  LoadSystemLibraries();
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(FixturePath("rotated_90.mp4")));
  // The rotated clip is reported with its sides swapped, 240x320, the way the engine encodes it;
  // the MP3's cover picture is not counted as a video stream.
  TSourceFacts facts = SourceFactsFromProbe(probe);
  EXPECT_EQ(facts.VideoStreamCount, 1);
  EXPECT_EQ(facts.Width, 240);
  EXPECT_EQ(facts.Height, 320);
  ASSERT_TRUE(probe.LoadFile(FixturePath("cover_art.mp3")));
  facts = SourceFactsFromProbe(probe);
  EXPECT_EQ(facts.VideoStreamCount, 0);
  EXPECT_EQ(facts.Width, 0);
  EXPECT_EQ(facts.SampleRate, 44100);
}

TEST(JobsBuilder, FirstStartUsesTheShippedDefaults) {
  LoadSystemLibraries();
  ShippedBuilder shipped;
  // ShippedBuilder is an aggregate, so the binding gives references to its five members in
  // declaration order.
  auto& [dir, settings, profile, questions, builder] = shipped;
  TlvFilesRecord record;
  record.SourceFile = "/v/clip.mkv";
  TInputOptions in;
  TOutputOptions out;
  // On a first start the format code is 1, and with no saved choices PrepareOptions takes the
  // shipped defaults, setting the record's zoom to "full".
  builder.PrepareOptions(settings.FormatCode(), record, in, out);
  EXPECT_EQ(record.Zoom, "full");
  TSourceFacts source = Source(640, 480);
  builder.BuildConversionOptions(settings.FormatCode(), out, source, record, in);
  EXPECT_EQ(out.FileName, dir.file("clip_(new).mp4"));
  EXPECT_EQ(out.FileFormat, "ipod");
  EXPECT_EQ(out.VideoCodec, "mpeg4");
  EXPECT_EQ(out.FrameSize, "320x240");
  EXPECT_EQ(out.VideoBitrate, 768000);
  EXPECT_EQ(out.FrameRate, "29.97");
  EXPECT_EQ(out.AudioCodec, "aac");
  EXPECT_EQ(out.AudioSampleRate, 44100);
  EXPECT_EQ(out.AudioBitrate, 128000);
  EXPECT_EQ(out.AudioChannels, 2);
  EXPECT_EQ(out.AudioVolume, -1);
  EXPECT_FALSE(out.DisableAudio || out.DisableVideo);
  ASSERT_EQ(questions.notices.size(), 1);
  // The resolver is active here, so the shipped "libfaac" comes out as "aac" along with exactly
  // one notice.
  EXPECT_EQ(questions.notices[0], "Encoder \"libfaac\" is not in the media libraries; using \"aac\" instead");

  // Every shipped section offers a default encoder the dialog can write.
  // (Opus and FLAC are sound only; the GIF has no sound.)
  for (int code = 0; code < 500; ++code) {
    if (!IsFormatCode(code)) continue;
    const TFormatChoices c = DefaultChoices(profile, code);
    const bool audioOnly = (code >= 300 && code < 400) || code == 408 || code == 409;
    EXPECT_EQ(c.count("paravideoencoder") == 1, !audioOnly) << code;
    EXPECT_EQ(c.count("paraaudioencoder"), code == 410 ? 0u : 1u) << code;
    if (code != 410) {
      EXPECT_EQ(c.at("paravolume"), "256") << code;
    }
  }

  // The resolver returns the name to use and fills why only when it replaced the name; an unknown
  // name that has no substitute comes back unchanged with no reason.
  for (auto [name, video, usable, replaced] :
       {std::tuple{"libfaac", false, "aac", true}, {"vorbis", false, "libvorbis", true},
        {"mpeg4", true, "mpeg4", false}, {"libamr_nb", false, "aac", true}, {"nosuch", false, "nosuch", false}}) {
    QString why;
    EXPECT_EQ(ResolveEncoderWithLibraries(name, video, &why), usable) << name;
    EXPECT_EQ(!why.isEmpty(), replaced) << name;
  }
}

}  // namespace

namespace {

// A file's end in words, for the checks below.
std::string EndOf(const TRunFile& file) {
  // Failed and Skipped ends add the file's message, so the checks compare the reason as well.
  switch (file.Outcome) {
    case TRunOutcome::Pending: return "pending";
    case TRunOutcome::Converted: return "converted";
    case TRunOutcome::Stopped: return "stopped";
    case TRunOutcome::Failed: return "failed: " + file.Message;
    case TRunOutcome::Skipped: return "skipped: " + file.Message;
  }
  // Reached only if Outcome holds a value none of the cases names.
  return "?";
}

// The batch run the windows and the command line drive: files that cannot be
// converted are reported at once with their reason, the others when their
// task ends, in the main thread, with the effects hook only where needed.
TEST(JobsRun, FilesEndWithTheirResultInTheMainThread) {
  LoadSystemLibraries();
  ShippedBuilder shipped;
  auto& [dir, settings, profile, questions, builder] = shipped;
  TConversionRun run;
  std::vector<std::string> ended;
  bool allInMainThread = true;
  // Each file's end is recorded together with whether the call came on the main thread; one call
  // from another thread clears the flag.
  run.OnFileDone = [&](const TRunFile& file, const TTerminateInfo&) {
    allInMainThread &= IsMainThread();
    ended.push_back(file.Source + " " + EndOf(file));
  };
  TlvFilesRecord record;
  record.SourceFile = QString::fromStdString(dir.path());
  // A folder cannot be converted, so AddFile returns false and the file is reported at once as
  // skipped, ahead of the two that convert.
  EXPECT_FALSE(run.AddFile(builder, record, 304));
  record.SourceFile = QString::fromStdString(FixturePath("tone.mp3"));
  record.TrimLength = 500000;
  ASSERT_TRUE(run.AddFile(builder, record, 304));
  record.SourceFile = QString::fromStdString(FixturePath("mpeg4_aac.mp4"));
  // The record is reused, so the half-second trim carries over to this file too; only this file
  // changes the brightness.
  record.Brightness = 300;  // needs the hook
  ASSERT_TRUE(run.AddFile(builder, record, 202));
  // The folder got no task, so task 0 is the tone and task 1 the clip whose brightness was
  // changed.
  EXPECT_FALSE(run.Engine().Task(0)->CustomHookEnabled);
  EXPECT_TRUE(run.Engine().Task(1)->CustomHookEnabled);
  run.Run(2);
  EXPECT_TRUE(allInMainThread);
  ASSERT_EQ(ended.size(), 3u);
  EXPECT_EQ(ended[0], dir.path() + " skipped: is a folder");
  // The two conversions may end in either order, so they are sorted; the skipped file was reported
  // before the run started.
  std::sort(ended.begin() + 1, ended.end());
  EXPECT_EQ(ended[1], FixturePath("mpeg4_aac.mp4") + " converted");
  EXPECT_EQ(ended[2], FixturePath("tone.mp3") + " converted");
  // The skipped folder counts as failed, while both conversions succeeded.
  EXPECT_EQ(run.FailedCount(), 1);
  const ProbedFile wav = ProbeWithReference(dir.file("tone_(new).wav"));
  ASSERT_NE(wav.Stream("audio"), nullptr);
  // A TrimLength of 500000 gives about 0.5 seconds of output, within 0.02.
  EXPECT_NEAR(std::stod(wav.format.at("duration")), 0.5, 0.02);
  EXPECT_TRUE(std::filesystem::exists(dir.file("mpeg4_aac_(new).mp4")));
}

TlvFilesRecord HalfSecondOfTone() {
  TlvFilesRecord record;
  record.SourceFile = QString::fromStdString(FixturePath("tone.mp3"));
  record.TrimLength = 500000;
  return record;
}

// What a run reports is what is on the disk: the output folder removed while
// the file converts (at its last report, before the output is closed and
// named) fails the file with the reason instead of passing it as converted.
TEST(JobsRun, OutputFolderRemovedDuringTheRunFailsTheFile) {
  LoadSystemLibraries();
  ShippedBuilder shipped;
  const std::string folder = shipped.dir.file("out");
  shipped.builder.SetOutputFolder(QString::fromStdString(folder));
  TConversionRun run;
  std::string notice;
  // Each progress report deletes the output folder, so the folder is gone by the time the finished
  // output is named.
  run.OnProgress = [&](const TProgressInfo&) { std::filesystem::remove_all(folder); };
  run.OnFileDone = [&](const TRunFile&, const TTerminateInfo& info) {
    // Records whether the end came as a finish or an exception, followed by the engine's message.
    notice = (info.Finished ? "finished " : "") + std::string(info.Exception ? "exception " : "") + info.ExceptionMsg;
  };
  ASSERT_TRUE(run.AddFile(shipped.builder, HalfSecondOfTone(), 304));
  run.Run(1);
  ASSERT_EQ(run.Files().size(), 1u);
  // The failure names the planned output and the reason; the same text reaches both the run file
  // and the terminate info.
  const std::string why = "Could not give the output its name " + folder + "/tone_(new).wav: its folder no longer exists";
  EXPECT_EQ(EndOf(run.Files()[0]), "failed: " + why);
  EXPECT_EQ(notice, "exception " + why);
  EXPECT_EQ(run.FailedCount(), 1);
}

// Outputs are written under a hidden part name and named when complete, by
// the naming rule applied then: a name taken meanwhile is passed over and
// kept as it is, a crashed run's leftover part is cleared, and the part that
// another conversion is writing is left alone, its name too.
TEST(JobsRun, OutputsAreNamedWhenComplete) {
  LoadSystemLibraries();
  ShippedBuilder shipped;
  TempDir& dir = shipped.dir;
  // The part file is the planned name hidden behind a leading dot with the .tolvane-part suffix.
  const std::string planned = dir.file("tone_(new).wav"), part = dir.file(".tone_(new).wav.tolvane-part");
  WriteTextFile(part, "left by a killed run");
  TPartFile other;
  std::string why;
  // Another claim holds tone_(new_1).wav, so its part exists while the run names its output, and
  // the naming rule passes over that name.
  ASSERT_TRUE(other.Claim(dir.file("tone_(new_1).wav"), &why)) << why;
  TConversionRun run;
  bool onlyThePartWhileWritten = false;
  // While the file converts, only the part should exist; each report then takes the planned name,
  // so it is taken when the output is named.
  run.OnProgress = [&](const TProgressInfo&) {
    onlyThePartWhileWritten = !std::filesystem::exists(planned) && std::filesystem::exists(part);
    WriteTextFile(planned, "taken meanwhile");
  };
  ASSERT_TRUE(run.AddFile(shipped.builder, HalfSecondOfTone(), 304));
  // The planned name is fixed when the file is added, and may change when the output is named at
  // the end.
  EXPECT_EQ(run.Files()[0].Output, planned);
  run.Run(1);
  const TRunFile& file = run.Files()[0];
  EXPECT_EQ(EndOf(file), "converted");
  // _(new) was taken meanwhile and _(new_1) is claimed, so the output lands on _(new_2).
  EXPECT_EQ(file.Output, dir.file("tone_(new_2).wav"));
  EXPECT_TRUE(onlyThePartWhileWritten);
  std::ifstream taken(planned);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(taken), {}), "taken meanwhile");
  const ProbedFile wav = ProbeWithReference(file.Output);
  ASSERT_TRUE(wav.format.count("duration")) << file.Output;
  EXPECT_NEAR(std::stod(wav.format.at("duration")), 0.5, 0.02);
  // The killed run's part was cleared; only the other claim's part remains, and its own name was
  // never made.
  EXPECT_EQ(FilesEndingWith(dir.path(), ".tolvane-part"), std::vector<std::string>{".tone_(new_1).wav.tolvane-part"});
  EXPECT_FALSE(std::filesystem::exists(dir.file("tone_(new_1).wav")));
}

// A handler cleared while its call waits for the main thread: the call does
// nothing, so the file that is then stopped ends stopped, not failed.
TEST(JobsRun, PreviewHandlerClearedWhileItsCallWaits) {
  LoadSystemLibraries();
  ShippedBuilder shipped;
  TConversionRun run;
  TConvertEngine& engine = run.Engine();
  engine.SetPreviewBitmap(true);
  // A one-hour progress interval keeps progress from queuing first, so the first main-thread call
  // is a preview's.
  engine.SetProgressInterval(3600 * 1000);  // the first call is a preview's
  int previews = 0;
  engine.OnPreviewBitmap = [&](TCustomConvertEngine*, const TPreviewInfo&) { ++previews; };
  TlvFilesRecord record;
  record.SourceFile = QString::fromStdString(FixturePath("mpeg4_aac.mp4"));
  ASSERT_TRUE(run.AddFile(shipped.builder, record, 202));
  ASSERT_TRUE(run.Start(1));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Waits up to 30 seconds until the engine has queued a call for the main thread, which is the
  // preview call.
  while (QueuedMainThreadCalls() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GT(QueuedMainThreadCalls(), 0);
  // The handler is cleared after the call was queued and before it runs; the stop then ends the
  // file.
  engine.OnPreviewBitmap = nullptr;
  run.StopAndWait();
  // The queued call ran with no handler, so nothing was counted and the file ends stopped, not
  // failed.
  EXPECT_EQ(previews, 0);
  EXPECT_EQ(EndOf(run.Files()[0]), "stopped");
}

}  // namespace

namespace {

// The builder gives the encoder sides it takes: even, MPEG-1/2 within 4095,
// and a device's H.264 level kept by a smaller picture.
TEST(JobsBuilder, FrameSizesTheEncoderTakes) {
  struct Case {
    const char* encoder;
    const char* size;
    const char* format;
    int sw, sh;
    std::array<int, 4> crop;  // top, left, bottom, right
    const char* frameSize;
  };
  // Worked sides: 405 rows become 404 and 721 columns become 720; cropping 3 rows and 1 column
  // from 720x576 leaves 719x573, giving 718x572. For ipod, 850x478 is 54 by 30 blocks of 16
  // pixels, 1620 in all.
  const Case cases[] = {
      {"libx264", "as source", "mp4", 720, 405, {0, 0, 0, 0}, "720x404"},
      {"mpeg4", "as source", "mp4", 721, 405, {0, 0, 0, 0}, "720x404"},
      {"libx264", "as source", "mp4", 720, 576, {3, 0, 0, 1}, "718x572"},
      {"libx264", "321x241", "mp4", 640, 480, {0, 0, 0, 0}, "320x240"},
      {"mpeg1video", "as source", "mpeg", 4096, 2160, {0, 0, 0, 0}, "4094x2158"},
      {"libx264", "1280x720", "ipod", 1280, 720, {0, 0, 0, 0}, "850x478"},  // 1620 macroblocks
  };
  for (const Case& c : cases) {
    // Labels any failure in the loop with the case's encoder, size and format.
    SCOPED_TRACE(std::string(c.encoder) + " " + c.size + " " + c.format);
    // The frame rate is given so the builder has one set for every case.
    BuilderFixture f(std::string("[formatInfo5]\nparaVideoEncoder=") + c.encoder + "\nparaVideoSize=" + c.size +
                         "\nparaFrameRate=25\n",
                     std::string("[formatInfo5]\nFormat=") + c.format + "\n");
    TlvFilesRecord record;
    record.Zoom = "full";
    record.CropTop = c.crop[0], record.CropLeft = c.crop[1], record.CropBottom = c.crop[2], record.CropRight = c.crop[3];
    EXPECT_EQ(f.Build(record, Source(c.sw, c.sh)).FrameSize, c.frameSize);
  }
}

}  // namespace

// A blue picture drawn at the top left (where the clip is dark red) reaches the pictures of every modern
// format that re-encodes them, GIF's palette included; the copy formats
// cannot draw on copied pictures and skip the file with the reason.
TEST(JobsModernFormats, WatermarksReachReEncodedPicturesAndCopyFormatsRefuseThem) {
  LoadSystemLibraries();
  ShippedBuilder shipped;
  const std::string blue = shipped.dir.file("blue.bmp");
  // A 64x64 all-blue BMP, saved to a file the watermark item reads.
  QImage image(64, 64, QImage::Format_RGB888);
  image.fill(Qt::blue);
  ASSERT_TRUE(image.save(QString::fromStdString(blue), "BMP"));
  TWmRec item;
  item.Kind = 1;
  item.ImageFile = QString::fromStdString(blue);
  // The item lasts far longer than the 0.4 seconds kept by TrimLength, so it covers every frame
  // the test decodes.
  item.EndSec = 1000;
  TlvFilesRecord record;
  record.SourceFile = QString::fromStdString(FixturePath("mpeg4_aac.mp4"));
  record.TrimLength = 400000;
  record.WaterMarks = {item};
  // These formats all re-encode the pictures, so each run must convert the file and draw the
  // square.
  for (int code : {400, 401, 402, 403, 404, 405, 410}) {
    SCOPED_TRACE(code);
    TConversionRun run;
    ASSERT_TRUE(run.AddFile(shipped.builder, record, code));
    run.Run(1);
    ASSERT_EQ(run.Files().size(), 1u);
    ASSERT_EQ(run.Files()[0].Outcome, TRunOutcome::Converted) << run.Files()[0].Message;
    // Only the first picture of the output is decoded and checked.
    const std::vector<TBitmap> frames = DecodeVideoFrames(run.Files()[0].Output, 1);
    ASSERT_EQ(frames.size(), 1u);
    // The GIF is 480 wide: the 64-pixel square is 96 there; (16, 16) is inside either way.
    const uint8_t* p = frames[0].ScanLine(16) + 16 * 3;
    // Blue may be stored first or last, so one of bytes 0 and 2 must be high and the other low;
    // green must be low in either order.
    EXPECT_GT(std::max({p[0], p[2]}), 180);
    EXPECT_LT(p[1], 70);
    EXPECT_LT(std::min(p[0], p[2]), 70);
  }
  // These formats copy the pictures, so AddFile refuses the watermarked file and lists it with a
  // message.
  for (int code : {406, 407}) {
    SCOPED_TRACE(code);
    TConversionRun run;
    EXPECT_FALSE(run.AddFile(shipped.builder, record, code));
    ASSERT_EQ(run.Files().size(), 1u);
    EXPECT_NE(run.Files()[0].Message.find("copies the pictures as they are: crop, effects and watermarks need a format "
                                          "that re-encodes the video"),
              std::string::npos)
        << run.Files()[0].Message;
  }
}
