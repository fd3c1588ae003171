// The job builder: turns a file's job record, the chosen format's choices and
// profile, and what the probe knows of the source into the engine's input and
// output records and the output file name.
#pragma once

#include <functional>
#include <optional>

#include <QString>

#include "jobs/FilesRecord.h"
#include "jobs/TrackRules.h"
#include "jobs/settings/FormatChoice.h"
#include "jobs/settings/ProfileStore.h"
#include "jobs/settings/SettingsStore.h"
#include "media/engine/EngineTypes.h"

class TAVProbe;
struct TFrameGeometry;

// What the builder needs to know of the source.
struct TSourceFacts {
  int VideoStreamCount = 0;
  int Width = 0, Height = 0;  // first video stream
  int VideoBitRate = -1;      // first video stream, bits/s; -1 unknown
  double FrameRate = 0;       // first video stream, pictures/s; 0 unknown
  int SampleRate = -1;        // first audio stream, Hz
  int AudioBitRate = -1;      // first audio stream, bits/s
  QString VideoCodec, AudioCodec;  // decoder names of the first streams; empty unknown
  double Seconds = 0;              // the file's length; 0 unknown
  std::vector<TStreamEntry> Streams;  // every stream; empty unknown (the engine then picks the tracks)
};
// From a probe with its file open.
TSourceFacts SourceFactsFromProbe(TAVProbe& probe);

// The questions the builder may ask. The program answers them with message
// boxes; the command line answers with its defaults and says what it chose.
// All calls come from the thread that runs the builder.
class TJobQuestions {
 public:
  virtual ~TJobQuestions() = default;
  // text is "Error output Video Size.Use the default size 320x240?"; true = Yes.
  virtual bool AskDefaultFrameSize(const QString& text) = 0;
  // The output folder cannot be made; text names the default folder used instead.
  virtual void WarnOutputFolder(const QString& text) = 0;
  // A decision taken without asking (an encoder replaced).
  virtual void Notice(const QString& text) = 0;
};

// The usable encoder for a stored name: the name itself when the libraries
// have it and it is not experimental, else the nearest one they have (empty
// when there is none). *why says what was replaced, when anything was.
using TEncoderResolver = std::function<QString(const QString& name, bool video, QString* why)>;
// Asks the loaded media libraries; names stay as they are while the
// libraries are not loaded.
QString ResolveEncoderWithLibraries(const QString& name, bool video, QString* why);

enum class TValueKind { SampleRate, AudioBitRate, VideoBitRate };

// Output names: D + N + "_(new)" + tail, or "_(new_" k ")" for the first k
// whose name is free (no file, no link, not being written aside).
QString NextFreeOutputName(const QString& folder, const QString& source, const QString& tail);
// The k-th name of that rule: "_(new)" for k = 0, "_(new_k)" after.
QString OutputNameCandidate(const QString& folder, const QString& source, const QString& tail, int k);

// True when the record asks for the frame-effects hook: any effect away from
// neutral, or a first watermark with a text or an image.
bool NeedsCustomHook(const TlvFilesRecord& record);

class TJobBuilder {
 public:
  TJobBuilder(TSettingsStore& settings, const TProfileStore& profile, TJobQuestions& questions);

  void SetEncoderResolver(TEncoderResolver resolver) { resolver_ = std::move(resolver); }
  // A folder used in place of the settings' "OutPutDir" (not saved).
  void SetOutputFolder(const QString& folder) { outputFolder_ = folder; }
  // A quality, speed or target size over the format's saved one (not saved).
  void SetRateOverride(const TRateOverride& rate) { rateOverride_ = rate; }
  // A choice used in place of the saved one for its format (the output
  // settings dialog's, not saved yet); nullopt goes back to the saved one.
  void SetChoice(std::optional<TFormatChoice> choice) { choice_ = std::move(choice); }
  // The rules for files whose tracks nobody chose, in place of the
  // preferences' (which are read once, at the first file that needs them).
  void SetTrackRules(const TTrackRules& rules) { trackRules_ = rules; }

  // The output name for source in the output folder; a folder that cannot be
  // made is replaced by the default one, with a warning.
  QString MakeOutputFileName(const QString& source, const QString& tail);
  // Whether value (Hz, or bits/s for bit rates) lies in the range of the
  // format's profile list of that kind.
  bool SourceValueInRange(int code, TValueKind kind, double value) const;

  // The fields set before the builder: input name and start time, output
  // name, crops and recording time from the record, and the record's zoom
  // from the format's saved choice.
  void PrepareOptions(int code, TlvFilesRecord& record, TInputOptions& in, TOutputOptions& out);
  // Fills both records for the format; throws TJobError when the files hold
  // a value that cannot be used.
  void BuildConversionOptions(int code, TOutputOptions& out, const TSourceFacts& source,
                              const TlvFilesRecord& record, TInputOptions& in);

 private:
  // The steps of BuildConversionOptions that ask or resolve encoders; the
  // others need nothing of the builder.
  void AudioOnlySteps(const TFormatChoice& choice, const TSourceFacts& source, TOutputOptions& out,
                      TInputOptions& in);
  void VideoEncoderStep(const TFormatChoice& choice, TOutputOptions& out);
  TFrameGeometry FrameSizeStep(const TFormatChoice& choice, const TSourceFacts& source,
                                      const TlvFilesRecord& record, double fps, TOutputOptions& out);
  // Formats that copy the streams: refuses what needs decoding, re-encodes
  // what the container cannot hold and says so.
  void KeepStreamsSteps(const TFormatChoice& c, const TSourceFacts& source, const TlvFilesRecord& record,
                        TOutputOptions& out);
  void AudioSteps(const TFormatChoice& choice, const TSourceFacts& source, TOutputOptions& out);
  // Quality, bit rate or a size to reach, and the encoder's speed.
  void RateControlStep(const TFormatChoice& choice, const TSourceFacts& source, const TlvFilesRecord& record,
                       TOutputOptions& out);
  // The sound and subtitle tracks kept, and the subtitle drawn in.
  void TrackStep(const TFormatChoice& choice, const TSourceFacts& source, const TlvFilesRecord& record,
                 TOutputOptions& out);
  QString Resolve(const QString& name, bool video);
  // The choice a build for code uses.
  TFormatChoice ChoiceFor(int code) const;

  TSettingsStore& settings_;
  const TProfileStore& profile_;
  TJobQuestions& questions_;
  TEncoderResolver resolver_;
  QString outputFolder_;
  TRateOverride rateOverride_;
  std::optional<TFormatChoice> choice_;
  std::optional<TTrackRules> trackRules_;
  // The choice PrepareOptions read, for the build of the same file.
  std::optional<TFormatChoice> prepared_;
};
