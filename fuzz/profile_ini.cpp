// Fuzz target: reading the profile and settings files. An input is the text of
// the profile file, optionally followed by a line "%%" and the text of the
// settings file (without it, both files get the same text). The target reads
// the settings, builds the format list and its folding, and builds a job for
// the saved format as the program and the command line do, from one of three
// sources picked by the input's hash. TJobError is the builder's way of
// refusing a file's value; anything else escaping, or a sanitizer report, is a
// finding. Every key read parses the file again, so the work per input is kept
// to one job.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "jobs/settings/FormatCatalogue.h"
#include "jobs/settings/GlobalUnit.h"
#include "jobs/JobBuilder.h"
#include "jobs/settings/ProfileStore.h"

namespace {

std::string configDir;

class FixedAnswers : public TJobQuestions {
 public:
  bool AskDefaultFrameSize(const QString&) override { return answer = !answer; }
  void WarnOutputFolder(const QString&) override {}
  void Notice(const QString&) override {}

 private:
  bool answer = false;
};

void Write(const std::string& name, const std::string& text) {
  std::ofstream(configDir + "/" + name, std::ios::binary | std::ios::trunc) << text;
}

void ReadSettings(const TSettingsStore& s) {
  (void)s.OutPutDir(), (void)s.SnapOutPutDir(), (void)s.Volume(), (void)s.Mute(), (void)s.FormatName();
  (void)s.Priority(), (void)s.SnapFullSize(), (void)s.SnapSmallSize(), (void)s.SnapBmp(), (void)s.SnapJpg();
  (void)s.JpgCmp();
}

void BuildJob(TSettingsStore& settings, const TProfileStore& profile, int code, size_t pick) {
  for (const char* list : {"SampleRate", "AudioBitRate", "VideoBitRate"}) {
    try {
      (void)ProfileRange(profile.Value(code, list, "null"));
    } catch (const TJobError&) {
    }
  }
  TSourceFacts source;  // pick 2: sound only
  if (pick != 2) source.VideoStreamCount = 1;
  if (pick == 0) source.Width = 640, source.Height = 480, source.VideoBitRate = 800000;
  source.SampleRate = 44100, source.AudioBitRate = 128000;
  FixedAnswers answers;
  TJobBuilder builder(settings, profile, answers);
  // Output names are looked up in a folder of our own, never the one the
  // settings name.
  builder.SetOutputFolder(QString::fromStdString(configDir + "/out"));
  TlvFilesRecord record;
  record.SourceFile = "/nonexistent/clip.mkv";
  record.CropTop = record.CropBottom = 8;
  TInputOptions in;
  TOutputOptions out;
  try {
    builder.PrepareOptions(code, record, in, out);
    builder.BuildConversionOptions(code, out, source, record, in);
  } catch (const TJobError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tolvane-fuzz-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("profile_ini: mkdtemp");
    std::abort();
  }
  configDir = pattern;
  std::filesystem::create_directories(configDir + "/out");
  setenv("TOLVANE_CONFIG_DIR", configDir.c_str(), 1);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(configDir, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string profileText = text, settingsText = text;
  const size_t split = text.rfind("%%\n", 0) == 0 ? 0 : text.find("\n%%\n");
  if (split != std::string::npos) {
    profileText = text.substr(0, split);
    settingsText = text.substr(split + (split == 0 ? 3 : 4));
  }
  Write(kProfileFileName, profileText);
  Write(kSettingsFileName, settingsText);

  TGlobalObject global;
  TSettingsStore settings(global.SettingsFile());
  const TProfileStore profile(global.ProfileFile());
  ReadSettings(settings);

  TFormatListModel list;
  list.Build(settings, settings.FormatName());
  for (int line = 0; line < list.LineCount(); ++line) list.ToggleGroup(line);

  BuildJob(settings, profile, settings.FormatCode(), std::hash<std::string>{}(text) % 3);
  return 0;
}
