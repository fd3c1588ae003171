/*
 * Checks how a video format's rate control is read from the shipped profile file, stored as a
 * choice, and turned by TJobBuilder into encoder option lines, a video bit rate and a two-pass
 * flag. ShippedFormats puts together a settings file in a temporary folder, the shipped profile,
 * question answers that never stop a build, and the builder, with an optional encoder resolver
 * that lets a test make one encoder unavailable. Every build calls PrepareOptions and then
 * BuildConversionOptions on the same record and option objects. The helpers SetOptionLine,
 * TargetVideoBitRate and ApplyRateOverride are also checked directly.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "jobs/JobBuilder.h"
#include "jobs/settings/FormatSettings.h"
#include "jobs/settings/RateControl.h"

namespace {

// Says yes to the default frame size and drops warnings and notices, so a build never waits on a
// dialog.
class SilentQuestions : public TJobQuestions {
 public:
  bool AskDefaultFrameSize(const QString&) override { return true; }
  void WarnOutputFolder(const QString&) override {}
  void Notice(const QString&) override {}
};

// The ten seconds here are what a target size is divided by; the trim test below shortens that to
// the trimmed length.
TSourceFacts TenSecondsOfVideo() {
  TSourceFacts s;
  s.VideoStreamCount = 1;
  s.Width = 1280;
  s.Height = 720;
  s.FrameRate = 25;
  s.SampleRate = 48000;
  s.AudioCodec = "aac";
  s.Seconds = 10;
  return s;
}

// A first start on the shipped profiles, output to a temporary folder.
struct ShippedFormats {
  TempDir dir;
  TSettingsStore settings{QString::fromStdString(dir.file("s.ini"))};
  TProfileStore profile{TOLVANE_PROFILE_FILE};
  SilentQuestions questions;
  // The builder holds settings, profile and questions, so those members must be declared above it
  // to be built first.
  TJobBuilder builder{settings, profile, questions};
  explicit ShippedFormats(TEncoderResolver resolver) {
    builder.SetEncoderResolver(std::move(resolver));
    builder.SetOutputFolder(QString::fromStdString(dir.path()));
  }
};

}  // namespace

// The shipped formats' own lines give the mode and the values the dialog
// shows; a stored choice replaces them, and the builder writes what it says.
TEST(JobsRateControl, ShippedLinesStoredChoicesAndWhatTheBuilderWrites) {
  ShippedFormats shipped(nullptr);
  auto& [dir, settings, profile, questions, builder] = shipped;

  const struct {
    int code;
    TRateMode mode;
    int quality;
    const char* speed;
  } kShipped[] = {{400, TRateMode::Quality, 22, "medium"}, {401, TRateMode::Quality, 26, "medium"},
                  {403, TRateMode::Quality, 30, "8"},      {405, TRateMode::Quality, 32, "2"},
                  {202, TRateMode::BitRate, 0, ""}};
  for (const auto& c : kShipped) {
    SCOPED_TRACE(c.code);
    const TFormatView view = LoadFormatView(settings, profile, c.code);
    EXPECT_EQ(view.Rate.Mode, c.mode);
    if (c.mode == TRateMode::Quality) {
      EXPECT_EQ(view.Rate.Quality, c.quality);
    }
    EXPECT_EQ(view.Rate.Speed, c.speed);
  }

  // What each mode makes of VP9's lines "crf=32, b=0, row-mt=1, deadline=good, cpu-used=2".
  const struct {
    TRateControl rate;
    const char* lines;
    int bitRate;
    bool twoPass;
  } kBuilt[] = {
      {{TRateMode::Quality, 40, 0, "4"}, "row-mt=1\ndeadline=good\ncpu-used=4\ncrf=40\nb=0", 0, false},
      {{TRateMode::BitRate, 40, 0, ""}, "row-mt=1\ndeadline=good\ncpu-used=2", 1500000, false},
      // 10 s to 10 MB with 128 kbit/s of sound: 7.96 Mbit/s less 0.128.
      {{TRateMode::TargetSize, 40, 10, "1"}, "row-mt=1\ndeadline=good\ncpu-used=1", 7832000, true},
  };
  for (const auto& c : kBuilt) {
    SCOPED_TRACE(c.lines);
    // The save copies every box from the current view, so only the rate and the video bit rate
    // differ from what the profile shows.
    TFormatSave save;
    save.Code = 405;
    save.Caption = "WebM VP9 (*.webm)";
    const TFormatView view = LoadFormatView(settings, profile, 405);
    for (int i = 0; i < kChoiceListCount; ++i) {
      save.Boxes[i].Index = view.Choices[i].Index;
      // An index of 0 or more takes that list item's text; -1 keeps the free text.
      save.Boxes[i].Text = view.Choices[i].Index >= 0 ? view.Lists[i].Items[view.Choices[i].Index] : view.Choices[i].Text;
      save.Boxes[i].Enabled = view.ListEnabled(static_cast<TChoiceList>(i));
    }
    // Free text "1500" in the video bit-rate box is what the bit-rate row writes as 1500000.
    save.Boxes[ListNo(TChoiceList::VideoBitRate)] = {-1, "1500", true};
    save.Rate = c.rate;
    ASSERT_TRUE(SaveFormatChoices(settings, profile, save).Saved);
    const TRateControl read = LoadFormatView(settings, profile, 405).Rate;
    EXPECT_EQ(read.Mode, c.rate.Mode);
    EXPECT_EQ(read.Quality, c.rate.Quality);
    EXPECT_EQ(read.Speed, c.rate.Speed.isEmpty() ? "2" : c.rate.Speed);  // none stored: the line's

    TlvFilesRecord record;
    record.SourceFile = "/clips/a.mp4";
    TInputOptions in;
    TOutputOptions out;
    builder.PrepareOptions(405, record, in, out);
    builder.BuildConversionOptions(405, out, TenSecondsOfVideo(), record, in);
    // Quality mode drops crf and b, adds them back after the other lines with the chosen values,
    // and replaces cpu-used with the chosen speed; the two other modes drop crf and b and keep
    // cpu-used=2.
    EXPECT_EQ(out.ExtOptions, c.lines);
    EXPECT_EQ(out.VideoBitrate, c.bitRate);
    EXPECT_EQ(out.TwoPass, c.twoPass);
  }

  // A trim counts, and a size the sound alone fills is refused.
  TlvFilesRecord record;
  record.SourceFile = "/clips/a.mp4";
  // TrimLength 4000000 counts as 4 s, and both expected rates fit 80,000,000 bits over the
  // seconds, times 0.995, less 128,000: 7,832,000 over 10 s and 19,772,000 over 4 s.
  record.TrimStart = 2000000;
  record.TrimLength = 4000000;
  TInputOptions in;
  TOutputOptions out;
  builder.PrepareOptions(405, record, in, out);
  builder.BuildConversionOptions(405, out, TenSecondsOfVideo(), record, in);
  EXPECT_EQ(out.VideoBitrate, 19772000);  // 10 MB in 4 s
  record.TrimLength = 0;
  // With the trim gone the clip is 10 s again; an override of 0.1 gives 800,000 bits over 10 s,
  // 79,600 bit/s after the factor, which is less than the sound, so the build throws.
  builder.SetRateOverride({std::nullopt, 0.1, std::nullopt});
  builder.PrepareOptions(405, record, in, out);
  EXPECT_THROW(builder.BuildConversionOptions(405, out, TenSecondsOfVideo(), record, in), TJobError);
}

TEST(JobsRateControl, OptionLinesAndOverrides) {
  // The old key is removed wherever it stands and key=value goes at the end with the same
  // separator; an empty value only removes the line.
  EXPECT_EQ(SetOptionLine("crf=22<CRLF>preset=medium<CRLF>movflags=+faststart", "preset", "slow"),
            "crf=22<CRLF>movflags=+faststart<CRLF>preset=slow");
  EXPECT_EQ(SetOptionLine("crf=22\nb=0", "crf", ""), "b=0");
  // When the sound fills the whole size, or the size is zero, the result is 0 rather than a
  // negative rate.
  EXPECT_EQ(TargetVideoBitRate(1, 8, 1000000), 0);
  EXPECT_EQ(TargetVideoBitRate(0, 8, 0), 0);

  TRateControl rate;
  // An empty return means the override was taken; a quality or speed switches the rate to Quality
  // mode.
  EXPECT_TRUE(ApplyRateOverride({20, std::nullopt, QString("slow")}, "libx265", rate).isEmpty());
  EXPECT_EQ(rate.Mode, TRateMode::Quality);
  EXPECT_EQ(rate.Quality, 20);
  EXPECT_EQ(rate.Speed, "slow");
  EXPECT_FALSE(ApplyRateOverride({0, std::nullopt, std::nullopt}, "libsvtav1", rate).isEmpty());  // scale 1-63
  // The copy encoder does not encode, so a target size is refused there, while mpeg4 takes it and
  // switches to TargetSize.
  EXPECT_FALSE(ApplyRateOverride({std::nullopt, 5.0, std::nullopt}, "copy", rate).isEmpty());
  EXPECT_TRUE(ApplyRateOverride({std::nullopt, 5.0, std::nullopt}, "mpeg4", rate).isEmpty());
  EXPECT_EQ(rate.Mode, TRateMode::TargetSize);
}

// An encoder the libraries cannot make, with nothing of its codec to stand
// in, fails the file with the reason instead of leaving the container's
// default encoder to make something else.
TEST(JobsBuilder, AnEncoderNothingHereMakesFailsTheFile) {
  // Every encoder except libx265 resolves to itself; format 401 asks for libx265, as the expected
  // message shows.
  ShippedFormats shipped([](const QString& name, bool, QString* why) -> QString {
    if (name != "libx265") return name;
    *why = "Encoder \"libx265\" is not in the media libraries, and no other encoder here makes its codec";
    return {};
  });
  TJobBuilder& builder = shipped.builder;
  TlvFilesRecord record;
  record.SourceFile = "/clips/a.mp4";
  TInputOptions in;
  TOutputOptions out;
  builder.PrepareOptions(401, record, in, out);
  try {
    builder.BuildConversionOptions(401, out, TenSecondsOfVideo(), record, in);
    // Getting here means the build went on without the encoder instead of throwing.
    ADD_FAILURE() << "built with " << out.VideoCodec;
  } catch (const TJobError& e) {
    // The resolver's reason reaches the error word for word.
    EXPECT_STREQ(e.what(), "Encoder \"libx265\" is not in the media libraries, and no other encoder here makes its codec");
  }
}
