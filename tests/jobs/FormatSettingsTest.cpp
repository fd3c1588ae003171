// The output settings dialog's rules without the dialog: what a format shows,
// the key filters and checks with their messages, the size estimate, encoder
// offers, and the write of a format's section.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "jobs/settings/FormatSettings.h"

// Readable failure output for the maps of keys.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// PrintTo is declared inside Qt's namespace so that gtest finds it by argument-dependent lookup
// when it prints QString values.
QT_END_NAMESPACE

namespace {

// A settings file and a profile file with one format, code 5.
struct Files {
  // The TempDir is declared first, so it is built before the two members that take their paths
  // from it.
  TempDir dir;
  TIniFile settings{QString::fromStdString(dir.file("settings.ini"))};
  TProfileStore profile{QString::fromStdString(dir.file("profile.ini"))};
  // An empty settings text leaves settings.ini missing, which is how a format that was never saved
  // looks. The profile is always written.
  Files(const std::string& settingsText, const std::string& profileText) {
    if (!settingsText.empty()) WriteTextFile(dir.file("settings.ini"), settingsText);
    WriteTextFile(dir.file("profile.ini"), profileText);
  }
  // Returns the raw bytes, so that a test can show a failed save changed nothing at all.
  std::string SettingsText() const { return ReadAll(dir.file("settings.ini")); }
};

// Each list key holds comma-separated items, and its "i" key holds the default index; for example,
// iVideoSize=2 picks "640x480". paraGop=abc is not a whole number, and the save test expects it to
// be reported.
const char kProfile[] =
    "[formatInfo5]\n"
    "VideoSize=as source,320x240,640x480\niVideoSize=2\n"
    "VideoEncoder=mpeg-4,h264\niVideoEncoder=1\n"
    "VideoBitRate=as source,256,768\niVideoBitRate=2\n"
    "FrameRate=as source,25,29.97\niFrameRate=1\n"
    "SampleRate=as source,8000,44100\niSampleRate=2\n"
    "AudioEncoder=aac,gsm\niAudioEncoder=0\n"
    "AudioBitRate=as source,64,128\niAudioBitRate=2\n"
    "Channel=as source,mono 1 channel,stereo 2 channels\niChannel=2\n"
    "Volume=50%,100%,33%\niVolume=1\n"
    "paraLevel=30\nparaGop=abc\nparaCoder=0\nparaQscale=-1\nparaBitExact=True\n";

// Returns the view's current choice for one list, found by the list's number.
TListChoice Choice(const TFormatView& view, TChoiceList list) { return view.Choices[ListNo(list)]; }

// A settings file read many times is parsed once, but whatever changes it
// (another window's write, an edit in place of the same size, an old time set
// back on it, its removal) is read at the next read.
TEST(IniFile, ReadsNeverGoStaleWhenTheFileChanges) {
  TempDir dir;
  const std::string path = dir.file("s.ini");
  const QString name = QString::fromStdString(path);
  // Sets both the access and the modification time 60 seconds into the past with utimensat, so a
  // newer time alone cannot reveal a change.
  const auto backdate = [&] {
    const timespec old[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  };
  // The reader exists before the file does, and it is kept for every case that follows.
  TIniFile reader(name);
  WriteTextFile(path, "[a]\nk=1\n");
  backdate();
  // The second read is served from what was parsed the first time, so the changes below must be
  // noticed.
  EXPECT_EQ(reader.ReadString("a", "k", ""), "1");
  EXPECT_EQ(reader.ReadString("a", "k", ""), "1");
  struct Case {
    const char* how;
    std::function<void()> change;
    QString expected;
  };
  const Case cases[] = {
      {"another writer", [&] { ASSERT_TRUE(TIniFile(name).WriteString("a", "k", "2")); }, "2"},
      {"in place, same size", [&] { WriteTextFile(path, "[a]\nk=3\n"); }, "3"},
      {"in place, same size, old time set back",
       [&] {
         // "k=4" has the same size as the "k=3" before it, and the time is set back, so neither
         // size nor a newer time shows the change.
         WriteTextFile(path, "[a]\nk=4\n");
         backdate();
       },
       "4"},
      {"removed", [&] { std::filesystem::remove(path); }, "gone"},
  };
  // The cases run in order on the same reader and the same file, each one starting from the file
  // the last one left.
  for (const Case& c : cases) {
    c.change();
    EXPECT_EQ(reader.ReadString("a", "k", "gone"), c.expected) << c.how;
  }
}

// CheckTypedValue judges what was typed in a box. It gives whether it passed, the value the box
// keeps, and the caption and message to show.
TEST(FormatSettings, ChecksOfTypedBoxesWithTheirMessages) {
  struct Case {
    TChoiceList list;
    const char* text;
    bool passed;
    const char* value;    // the box afterwards
    const char* caption;  // "" = no message
    const char* message;
  };
  const char* size = "Frame Size is not a valid value!";
  const char* video = "Video BitRate is not a valid value!";
  const char* audio = "Audio BitRate is not a valid value!";
  const char* rate = "Audio SampleRate is not a valid value!";
  // An odd size still passes but is corrected, with an "Input Error!" message. Odd sides are
  // lowered to even, so 321x241 becomes 320x240, and sides below 2 become 2, as 0x0 becomes 2x2.
  // "As Source" is lowered to "as source". The video bit rate takes only whole positive numbers
  // below a limit that 99999999999 exceeds. The audio bit rate also takes decimals, but not nan,
  // inf or negatives. The sample rate takes whole numbers only.
  const Case cases[] = {
      {TChoiceList::VideoSize, "320x240", true, "320x240", "", ""},
      {TChoiceList::VideoSize, "321x241", true, "320x240", "Input Error!",
       "Frame Size must be a multiple of 2.\nThe correct value:320x240"},
      {TChoiceList::VideoSize, "0x0", true, "2x2", "Input Error!", "Frame Size must be a multiple of 2.\nThe correct value:2x2"},
      {TChoiceList::VideoSize, "640x1", true, "640x2", "Input Error!", "Frame Size must be a multiple of 2.\nThe correct value:640x2"},
      {TChoiceList::VideoSize, "As Source", true, "as source", "", ""},
      {TChoiceList::VideoSize, "320", false, "320", "Warning", size},
      {TChoiceList::VideoSize, "x240", false, "x240", "Warning", size},
      {TChoiceList::VideoSize, "320x", false, "320x", "Warning", size},
      {TChoiceList::VideoSize, "32ax240", false, "32ax240", "Warning", size},
      {TChoiceList::VideoSize, "320x240x2", false, "320x240x2", "Warning", size},
      {TChoiceList::VideoSize, "-320x240", false, "-320x240", "Warning", size},
      {TChoiceList::VideoSize, "320x-2", false, "320x-2", "Warning", size},
      {TChoiceList::VideoSize, "", false, "", "Warning", size},
      {TChoiceList::VideoBitRate, "800", true, "800", "", ""},
      {TChoiceList::VideoBitRate, "as source", true, "as source", "", ""},
      {TChoiceList::VideoBitRate, "800.5", false, "800.5", "Warning", video},
      {TChoiceList::VideoBitRate, "0", false, "0", "Warning", video},
      {TChoiceList::VideoBitRate, "-800", false, "-800", "Warning", video},
      {TChoiceList::VideoBitRate, "99999999999", false, "99999999999", "Warning", video},
      {TChoiceList::VideoBitRate, "", false, "", "Warning", video},
      {TChoiceList::AudioBitRate, "96", true, "96", "", ""},
      {TChoiceList::AudioBitRate, "96.5", true, "96.5", "", ""},
      {TChoiceList::AudioBitRate, "as source", true, "as source", "", ""},
      {TChoiceList::AudioBitRate, "fast", false, "fast", "Warning", audio},
      {TChoiceList::AudioBitRate, "nan", false, "nan", "Warning", audio},
      {TChoiceList::AudioBitRate, "inf", false, "inf", "Warning", audio},
      {TChoiceList::AudioBitRate, "-1", false, "-1", "Warning", audio},
      {TChoiceList::SampleRate, "44100", true, "44100", "", ""},
      {TChoiceList::SampleRate, "as source", true, "as source", "", ""},
      {TChoiceList::SampleRate, "44100.5", false, "44100.5", "Warning", rate},
      {TChoiceList::SampleRate, "", false, "", "Warning", rate},
  };
  for (const Case& c : cases) {
    const TFieldCheck check = CheckTypedValue(c.list, c.text);
    // The trace names the list key and the typed text, so a failure points to its case.
    SCOPED_TRACE(ChoiceListKey(c.list).toStdString() + " \"" + c.text + "\"");
    EXPECT_EQ(check.Passed, c.passed);
    EXPECT_EQ(check.Value, c.value);
    EXPECT_EQ(check.Caption, c.caption);
    EXPECT_EQ(check.Message, c.message);
  }
}

TEST(FormatSettings, KeyFilters) {
  struct Case {
    const char* text;
    char key;
    bool size, number;
  };
  // The size filter lets through digits, one 'x' after digits, and backspace. On an empty box it
  // also lets through 'a' and 'x', but after digits it refuses 'a'. The number filter lets through
  // only digits and backspace, never '.' or '-'.
  const Case cases[] = {
      {"32", '0', true, true},  {"320", 'x', true, false}, {"320x", 'x', false, false}, {"320x2", '\b', true, true},
      {"320", 'a', false, false}, {"", 'a', true, false},  {"", 'x', true, false},      {"12", '.', false, false},
      {"12", '-', false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FrameSizeKeyAccepted(c.text, QChar(c.key)), c.size) << c.text << " + " << c.key;
    EXPECT_EQ(NumberKeyAccepted(QChar(c.key)), c.number) << c.key;
  }
  // Digits of other scripts are not digits of a number box.
  EXPECT_FALSE(NumberKeyAccepted(QChar(0x0663)));
}

// Rates are in kbit/s and 1 MB here is 1000 KB. So 1872 + 128 = 2000 kbit/s × 60 / 8 = 15000 KB,
// shown as "15 MB". 768 + 96.5 gives 6483.75 KB, shown as "6.5". A false first field leaves that
// rate out, so 128 alone gives 960 KB, "1.0". 4 kbit/s gives 30 KB, "< 0.1". Sizes under 10 MB
// have one decimal.
TEST(FormatSettings, SizePerMinute) {
  struct Case {
    TRateChoice video, audio;
    const char* text;
  };
  const Case cases[] = {
      {{true, "1872"}, {true, "128"}, "≈ 15 MB per minute"},
      {{true, "768"}, {true, "96.5"}, "≈ 6.5 MB per minute"},
      {{false, "768"}, {true, "128"}, "≈ 1.0 MB per minute"},
      {{true, "as source"}, {true, "128"}, "≈ 1.0 MB per minute plus the source's video"},
      {{true, "as source"}, {true, "as source"}, "Size per minute as the source's"},
      {{false, ""}, {true, "4"}, "< 0.1 MB per minute"},
      {{true, ""}, {true, "128"}, ""},  // a rate the format does not offer: no guess
      {{true, "12a"}, {true, "128"}, ""},
      {{false, ""}, {false, ""}, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SizePerMinuteText(c.video, c.audio), QString::fromUtf8(c.text))
        << c.video.Text.toStdString() << " / " << c.audio.Text.toStdString();
}

TEST(FormatSettings, AFormatNeverSavedShowsTheProfileDefaults) {
  // With no settings file, every list shows the item that its "i" key in the profile points to.
  Files f("", kProfile);
  const TFormatView view = LoadFormatView(f.settings, f.profile, 5);
  EXPECT_FALSE(view.Saved);
  EXPECT_EQ(Choice(view, TChoiceList::VideoSize).Index, 2);
  EXPECT_EQ(Choice(view, TChoiceList::VideoSize).Text, "640x480");
  EXPECT_EQ(Choice(view, TChoiceList::VideoEncoder).Text, "h264");
  EXPECT_EQ(Choice(view, TChoiceList::FrameRate).Text, "25");
  EXPECT_EQ(Choice(view, TChoiceList::Volume).Text, "100%");
  // With nothing saved, the zoom is "full".
  EXPECT_EQ(view.Zoom, "full");
  // What the job builder converts a never-saved format with is what is shown.
  const TFormatChoices converted = DefaultChoices(f.profile, 5);
  // The job builder's keys are the lowercase "para" names.
  EXPECT_EQ(converted.at("paravideosize"), "640x480");
  EXPECT_EQ(converted.at("paraframerate"), "25");

  // A section without a list offers nothing there and disables it; the
  // groups follow their encoder lists.
  Files audioOnly("", "[formatInfo5]\nVideoEncoder=null\nSampleRate=44100\nAudioEncoder=mp3\nAudioBitRate=\n"
                      "FrameRate=\nChannel=\n");
  // VideoEncoder=null turns the video group off. The empty FrameRate is still offered for typing,
  // but it is disabled along with its group.
  const TFormatView a = LoadFormatView(audioOnly.settings, audioOnly.profile, 5);
  EXPECT_FALSE(a.VideoEnabled());
  EXPECT_TRUE(a.AudioEnabled());
  EXPECT_FALSE(a.ListEnabled(TChoiceList::FrameRate));  // offered (empty invites typing) but no video
  EXPECT_TRUE(a.Lists[ListNo(TChoiceList::FrameRate)].Offered);
  EXPECT_TRUE(a.ListEnabled(TChoiceList::SampleRate));
  EXPECT_FALSE(a.ListEnabled(TChoiceList::AudioBitRate));
  EXPECT_FALSE(a.ListEnabled(TChoiceList::Channel));
  EXPECT_FALSE(a.ListEnabled(TChoiceList::Volume));
  // There is no AudioEncoder key, so every audio list is disabled, even SampleRate and Channel,
  // which have values.
  Files noAudio("", "[formatInfo5]\nVideoEncoder=mpeg-4\nSampleRate=44100\nChannel=as source\n");
  const TFormatView v = LoadFormatView(noAudio.settings, noAudio.profile, 5);
  for (TChoiceList list : {TChoiceList::SampleRate, TChoiceList::AudioEncoder, TChoiceList::Channel,
                           TChoiceList::AudioBitRate, TChoiceList::Volume})
    EXPECT_FALSE(v.ListEnabled(list)) << ChoiceListKey(list).toStdString();
  EXPECT_TRUE(v.ListEnabled(TChoiceList::VideoEncoder));
}

TEST(FormatSettings, SavedChoicesWithTypedValuesShowAsStored) {
  // An "i" key of -1 means the value was typed, and the "para" key holds it, as with 720x400 for
  // the size.
  Files f("[formatInfo5]\niVideoSize=-1\nparaVideoSize=720x400\niVideoBitRate=-1\niFrameRate=9\n"
          "paraFrameRate=23.976\niSampleRate=1\niAudioBitRate=-1\nparaAudioBitRate=112\niVolume=7\n"
          "paraZoom=center\n",
          kProfile);
  const TFormatView view = LoadFormatView(f.settings, f.profile, 5);
  EXPECT_TRUE(view.Saved);
  auto shown = [&](TChoiceList list) {
    const TListChoice c = Choice(view, list);
    return std::pair(c.Index, c.Text.toStdString());
  };
  EXPECT_EQ(shown(TChoiceList::VideoSize), std::pair(-1, std::string("720x400")));
  EXPECT_EQ(shown(TChoiceList::VideoBitRate), std::pair(-1, std::string("800")));  // the typed default
  // iFrameRate=9 is past the profile's three items, so the index stays -1 and the stored
  // paraFrameRate is shown.
  EXPECT_EQ(shown(TChoiceList::FrameRate), std::pair(-1, std::string("23.976")));  // kept, not an item
  EXPECT_EQ(shown(TChoiceList::SampleRate), std::pair(1, std::string("8000")));
  EXPECT_EQ(shown(TChoiceList::AudioBitRate), std::pair(-1, std::string("112")));
  EXPECT_EQ(shown(TChoiceList::VideoEncoder), std::pair(0, std::string("mpeg-4")));  // "i" keys default to 0
  // iVolume=7 is also out of range and no paraVolume is stored, so the box shows index -1 and is
  // empty.
  EXPECT_EQ(shown(TChoiceList::Volume), std::pair(-1, std::string()));
  EXPECT_EQ(view.Zoom, "center");
  // ZoomIndex gives the place of a known zoom in the list: 3 for "center", and -1 for a name the
  // list does not have.
  EXPECT_EQ(ZoomIndex(view.Zoom), 3);
  EXPECT_EQ(ZoomIndex("wide"), -1);
}

// Copies each list's shown index, text and enabled state into a save request, the way the dialog
// hands its boxes over.
TFormatSave SaveOf(const TFormatView& view, int code, const QString& caption) {
  TFormatSave save;
  save.Code = code;
  save.Caption = caption;
  for (int i = 0; i < kChoiceListCount; ++i)
    save.Boxes[i] = {view.Choices[i].Index, view.Choices[i].Text, view.ListEnabled(static_cast<TChoiceList>(i))};
  save.Zoom = view.Zoom;
  return save;
}

// ASSERT_GE in a void helper returns from the helper only, so the test goes on after a missing
// item with the box unchanged.
void Select(TFormatSave& save, const TFormatView& view, TChoiceList list, const QString& item) {
  const int index = view.Lists[ListNo(list)].Items.indexOf(item);
  ASSERT_GE(index, 0) << item.toStdString();
  save.Boxes[ListNo(list)].Index = index;
  save.Boxes[ListNo(list)].Text = item;
}

TEST(FormatSettings, SavingWritesTheMappedKeysAtOnce) {
  Files f("", kProfile);
  TFormatView view = LoadFormatView(f.settings, f.profile, 5);
  TFormatSave save = SaveOf(view, 5, "Five");
  Select(save, view, TChoiceList::VideoEncoder, "h264");
  Select(save, view, TChoiceList::AudioEncoder, "gsm");
  Select(save, view, TChoiceList::Channel, "stereo 2 channels");
  Select(save, view, TChoiceList::Volume, "100%");
  // A typed size is sent with index -1 and its text.
  save.Boxes[ListNo(TChoiceList::VideoSize)] = {-1, "720x400", true};
  // GroupFolded(n) reads entry n, so GroupFolded(1) is false and GroupFolded(2) is true below.
  save.Folded = {true, false, true, true};
  const TSaveResult result = SaveFormatChoices(f.settings, f.profile, save);
  ASSERT_TRUE(result.Saved) << result.WriteError.toStdString();
  // Only paraGop is reported. paraLevel, paraCoder and paraBitExact from the profile appear in the
  // written section below.
  ASSERT_EQ(result.Skipped.size(), 1);
  EXPECT_EQ(result.Skipped[0], "\"paraGop\" of profile section formatInfo5 is not a whole number (\"abc\"); it is not copied");
  // The shown names are written under the encoders' own names: h264 becomes libx264 and gsm
  // becomes libgsm. A volume of 100% is written as 256, and the caption becomes Description.
  const std::map<QString, QString> expected = {
      {"Description", "Five"},     {"iVideoSize", "-1"},         {"iVideoBitRate", "2"},
      {"iVideoEncoder", "1"},      {"iFrameRate", "1"},          {"iSampleRate", "2"},
      {"iAudioBitRate", "2"},      {"iChannel", "2"},            {"iVolume", "1"},
      {"iAudioEncoder", "1"},      {"paraVideoSize", "720x400"}, {"paraVideoBitRate", "768"},
      {"paraFrameRate", "25"},     {"paraZoom", "full"},         {"paraVideoEncoder", "libx264"},
      {"paraBitExact", "True"},    {"paraLevel", "30"},          {"paraCoder", "0"},
      {"paraSampleRate", "8000"},  {"paraAudioBitRate", "128"},  {"paraChannel", "1"},
      {"paraVolume", "256"},       {"paraAudioEncoder", "libgsm"}};
  // Every key of the section is read back, so an extra key also fails the comparison.
  std::map<QString, QString> written;
  for (const QString& key : f.settings.SectionKeys("formatInfo5"))
    written[key] = f.settings.ReadString("formatInfo5", key, "?");
  EXPECT_EQ(written, expected);
  // A separate TSettingsStore reads the file from disk, so the format code and name must already
  // be written.
  TSettingsStore store(f.settings.FileName());
  EXPECT_EQ(store.FormatCode(), 5);
  EXPECT_EQ(store.FormatName(), "Five");
  EXPECT_FALSE(store.GroupFolded(1));
  EXPECT_TRUE(store.GroupFolded(2));

  // Read back, a typed value and a zoom the list does not know survive a
  // second save; a volume outside the mapping keeps the stored one.
  f.settings.WriteString("formatInfo5", "paraZoom", "wide");
  view = LoadFormatView(f.settings, f.profile, 5);
  EXPECT_EQ(Choice(view, TChoiceList::VideoSize).Text, "720x400");
  save = SaveOf(view, 5, "Five");
  // 33% has no mapped value, so paraVolume stays 256 while iVolume becomes 2.
  Select(save, view, TChoiceList::Volume, "33%");
  ASSERT_TRUE(SaveFormatChoices(f.settings, f.profile, save).Saved);
  EXPECT_EQ(f.settings.ReadString("formatInfo5", "paraVideoSize", ""), "720x400");
  EXPECT_EQ(f.settings.ReadString("formatInfo5", "iVideoSize", ""), "-1");
  EXPECT_EQ(f.settings.ReadString("formatInfo5", "paraZoom", ""), "wide");
  EXPECT_EQ(f.settings.ReadString("formatInfo5", "paraVolume", ""), "256");
  EXPECT_EQ(f.settings.ReadString("formatInfo5", "iVolume", ""), "2");
}

TEST(FormatSettings, NothingIsWrittenUnlessEveryCheckPasses) {
  // The settings file already holds other keys, so any partial write would change its bytes.
  Files f("[settings]\nFormatCode=203\n[formatInfo5]\nparaVideoSize=320x240\n", kProfile);
  const std::string before = f.SettingsText();
  const TFormatView view = LoadFormatView(f.settings, f.profile, 5);
  struct Case {
    TChoiceList list;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {TChoiceList::VideoSize, "-320x240", "Frame Size is not a valid value!"},
      {TChoiceList::VideoSize, "321x240", "Frame Size must be a multiple of 2.\nThe correct value:320x240"},
      {TChoiceList::VideoBitRate, "fast", "Video BitRate is not a valid value!"},
      {TChoiceList::SampleRate, "8k", "Audio SampleRate is not a valid value!"},
      {TChoiceList::AudioBitRate, "", "Audio BitRate is not a valid value!"},
  };
  for (const Case& c : cases) {
    TFormatSave save = SaveOf(view, 5, "Five");
    // Each case types one bad value into one box and keeps all the other boxes as shown.
    save.Boxes[ListNo(c.list)].Text = c.text;
    save.Boxes[ListNo(c.list)].Index = -1;
    const TSaveResult result = SaveFormatChoices(f.settings, f.profile, save);
    EXPECT_FALSE(result.Saved) << c.text;
    EXPECT_TRUE(result.CheckFailed) << c.text;
    // Failed names the box whose check stopped the save.
    EXPECT_EQ(result.Failed, c.list) << c.text;
    EXPECT_EQ(result.Check.Message, c.message);
    // The file is byte for byte as before.
    EXPECT_EQ(f.SettingsText(), before) << c.text;
  }
  // A disabled box is not checked.
  TFormatSave save = SaveOf(view, 5, "Five");
  // Disabled with an empty text, this box would fail its check if it were checked.
  save.Boxes[ListNo(TChoiceList::AudioBitRate)] = {-1, "", false};
  EXPECT_TRUE(SaveFormatChoices(f.settings, f.profile, save).Saved);

  // A settings file that cannot be replaced is reported, not half written.
  Files blocked("", kProfile);
  // A folder at the settings file's path makes the replacement fail.
  std::filesystem::create_directories(blocked.dir.file("settings.ini"));
  const TSaveResult result = SaveFormatChoices(blocked.settings, blocked.profile, SaveOf(view, 5, "Five"));
  EXPECT_FALSE(result.Saved);
  EXPECT_FALSE(result.WriteError.isEmpty());
}

TEST(FormatSettings, EncoderOffersFollowTheSubstitutions) {
  LoadSystemLibraries();
  // Substitutions as a machine without these encoders would make them.
  TEncoderResolver resolver = [](const QString& name, bool, QString* why) -> QString {
    auto replaced = [&](const char* with) {
      *why = "replaced";
      return QString(with);
    };
    if (name == "libx264") return replaced("mpeg4");
    if (name == "libfaac") return replaced("aac");
    if (name == "libmp3lame") return replaced("libshine");
    if (name == "libxvid") return replaced("mpeg4");
    if (name == "libgsm") return replaced("");
    return name;
  };
  struct Case {
    const char* shown;
    bool video;
    const char* used;
    bool greyed;
    const char* note;
  };
  // A replacement by a different codec greys the entry and explains the change. A replacement by
  // an equivalent encoder only names the encoder used. An encoder that is used as it is gets no
  // note. An empty result greys the entry as one that cannot be made.
  const Case cases[] = {
      {"h264", true, "mpeg4", true, "Not in the media libraries here: conversions use \"mpeg4\" instead"},
      {"xvid", true, "mpeg4", false, "Made with the encoder \"mpeg4\""},  // the same MPEG-4 Visual codec either way
      {"aac", false, "aac", false, "Made with the encoder \"aac\""},
      {"MP3", false, "libshine", false, "Made with the encoder \"libshine\""},
      {"gsm", false, "", true, "The media libraries here cannot make \"gsm\""},
      {"mpeg-4", true, "mpeg4", false, ""},
      {"theora", true, "", false, ""},  // outside the dialog's tables: nothing written, nothing said
  };
  for (const Case& c : cases) {
    const TEncoderOffer offer = EncoderOffer(c.shown, c.video, resolver);
    EXPECT_EQ(offer.Used, c.used) << c.shown;
    EXPECT_EQ(offer.Greyed, c.greyed) << c.shown;
    EXPECT_EQ(offer.Note, c.note) << c.shown;
  }
}

}  // namespace
