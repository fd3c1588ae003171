#include "jobs/SizeEstimate.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include "jobs/ConversionRun.h"
#include "jobs/JobBuilder.h"
#include "jobs/settings/SettingsStore.h"
#include "media/loader/FFmpegLoader.h"
#include "media/probe/AVProbe.h"

std::vector<std::pair<int64_t, int64_t>> SampleRanges(int64_t startUs, int64_t lengthUs, const TEstimatePlan& plan) {
  if (lengthUs <= 0) return {};
  const int count = std::max(plan.Samples, 1);
  const int64_t piece = std::max<int64_t>(plan.SampleUs, 1);
  // Samples that would cover most of the range cost as much as the range.
  if (lengthUs <= plan.WholeUpToUs || lengthUs <= piece * count) return {{startUs, lengthUs}};
  std::vector<std::pair<int64_t, int64_t>> ranges;
  // Centred in equal parts of the range: the opening and closing pictures
  // (titles, fades) weigh no more than any other part.
  const double room = static_cast<double>(lengthUs - piece);
  for (int i = 0; i < count; ++i)
    ranges.emplace_back(startUs + std::llround(room * (2 * i + 1) / (2 * count)), piece);
  return ranges;
}

int64_t ScaleSamples(const std::vector<TSampleSize>& samples, int64_t lengthUs) {
  int64_t mediaUs = 0, streamBytes = 0, containerBytes = 0;
  for (const TSampleSize& s : samples) {
    mediaUs += std::max<int64_t>(s.MediaUs, 0);
    streamBytes += std::max<int64_t>(s.StreamBytes, 0);
    containerBytes += std::max<int64_t>(s.FileBytes - s.StreamBytes, 0);
  }
  if (mediaUs <= 0 || samples.empty() || lengthUs < 0) return -1;
  // The container's bytes per packet are small beside the packets; its
  // header and index are written once per file, not once per sample.
  const double streams = static_cast<double>(streamBytes) * static_cast<double>(lengthUs) / mediaUs;
  return std::llround(streams) + containerBytes / static_cast<int64_t>(samples.size());
}

namespace {

// The samples are nobody's to ask about: the answers a conversion from the
// command line gives, and never an output folder other than the temporary one.
class TQuietQuestions : public TJobQuestions {
 public:
  bool AskDefaultFrameSize(const QString&) override { return true; }
  void WarnOutputFolder(const QString& text) override { throw TJobError(text.toStdString()); }
  void Notice(const QString&) override {}
};

QString Number(int64_t n) { return QString::number(n); }

// Every field of a choice, through the table of its keys, so a key added to
// the table is part of the cache key too.
QStringList ChoiceTexts(const TFormatChoice& c) {
  QStringList texts{Number(c.Code),       c.Format,           c.FileExt,          c.ExtOptions,
                    c.SampleRateList,     c.AudioBitRateList, c.VideoBitRateList, c.ProfileSampleRate,
                    c.ProfileAudioBitRate, c.ProfileVideoBitRate};
  for (const TParaKey& key : ParaKeys()) {
    if (key.Field) texts << key.Name << c.*key.Field;
    if (key.OptionalField) texts << key.Name << (c.*key.OptionalField ? "=" + *(c.*key.OptionalField) : "none");
  }
  return texts;
}

QStringList RecordTexts(const TlvFilesRecord& r) {
  const QFileInfo file(r.SourceFile);
  QStringList texts{r.SourceFile,
                    Number(file.size()),
                    Number(file.lastModified().toMSecsSinceEpoch()),
                    Number(r.TrimStart),
                    Number(r.TrimLength),
                    QString("%1,%2,%3,%4").arg(r.CropTop).arg(r.CropLeft).arg(r.CropBottom).arg(r.CropRight),
                    QString("%1,%2,%3,%4").arg(r.Brightness).arg(r.Contrast).arg(r.Saturation).arg(r.Exposure)};
  for (const TWmRec& w : r.WaterMarks)
    texts << QString::number(w.Kind) << w.Text << w.ImageFile << w.Font.Family
          << QString("%1,%2,%3,%4,%5,%6")
                 .arg(w.Font.PointSize)
                 .arg(w.Font.Styles)
                 .arg(w.Font.Color.name(QColor::HexArgb))
                 .arg(w.BackColor.name(QColor::HexArgb))
                 .arg(w.UseBackColor)
                 .arg(w.TextAlpha)
          << QString("%1,%2,%3,%4,%5,%6,%7,%8,%9")
                 .arg(w.TextLeft)
                 .arg(w.TextTop)
                 .arg(w.TextWidth)
                 .arg(w.TextHeight)
                 .arg(w.ImageLeft)
                 .arg(w.ImageTop)
                 .arg(w.ImageWidth)
                 .arg(w.ImageHeight)
                 .arg(w.ImageAlpha)
          << QString("%1-%2").arg(w.StartSec).arg(w.EndSec);
  return texts;
}

// The media time a sample file holds; the asked length when it cannot be read.
int64_t SampleMediaUs(const std::string& file, int64_t askedUs) {
  TAVProbe probe;
  if (!probe.LoadFile(file)) return askedUs;
  TFileStreamInfo info;
  probe.GetFileStreamInfo(info);
  probe.CloseFile();
  return info.Duration > 0 ? info.Duration : askedUs;
}

}  // namespace

TSizeEstimator::TSizeEstimator(TSettingsStore& settings, const QString& profileFile)
    : settings_(settings), profile_(profileFile) {}

TSizeEstimator::~TSizeEstimator() {
  OnEstimated = nullptr;
  queue_.clear();
  queuedKeys_.clear();
  for (std::unique_ptr<TConversionRun>* run : {&run_, &spent_}) {
    if (!*run) continue;
    (*run)->OnFileDone = nullptr;
    (*run)->OnRunEnded = nullptr;
    run->reset();  // stops the samples and waits for them
  }
  ClearTemporaries();
}

QStringList TSizeEstimator::ChoicePart(int code, const TFormatChoice* choice) const {
  QStringList texts{Number(code)};
  const QStringList saved = ChoiceTexts(ReadFormatChoice(settings_.Ini(), profile_, code));
  // A given choice that is the saved one shares the saved one's estimate.
  if (choice && ChoiceTexts(*choice) != saved) {
    texts << "given" << ChoiceTexts(*choice);
  } else {
    texts << "saved" << saved;
    // Keys of the format's section that no field of the choice holds still
    // change what the conversion does.
    const QString section = FormatSection(code);
    for (const QString& key : settings_.Ini().SectionKeys(section))
      texts << key << settings_.Ini().ReadString(section, key, "");
  }
  return texts;
}

QString TSizeEstimator::Key(const TlvFilesRecord& record, const QStringList& choicePart) {
  const QStringList texts = RecordTexts(record) + choicePart;
  return QString::fromLatin1(
      QCryptographicHash::hash(texts.join(QChar(0x1f)).toUtf8(), QCryptographicHash::Sha1).toHex());
}

QString TSizeEstimator::Key(const TlvFilesRecord& record, int code, const TFormatChoice* choice) const {
  return Key(record, ChoicePart(code, choice));
}

const TSizeEstimate* TSizeEstimator::Find(const QString& key) const {
  const auto it = cache_.find(key);
  return it == cache_.end() ? nullptr : &it->second;
}

QString TSizeEstimator::Request(const TlvFilesRecord& record, int code, std::optional<TFormatChoice> choice,
                                bool first) {
  TRequest request{Key(record, code, choice ? &*choice : nullptr), record, code, std::move(choice)};
  const QString key = request.Key;
  Enqueue(std::move(request), first);
  return key;
}

void TSizeEstimator::Request(const QString& key, const TlvFilesRecord& record, int code) {
  Enqueue({key, record, code, std::nullopt}, false);
}

void TSizeEstimator::Enqueue(TRequest request, bool first) {
  const QString& key = request.Key;
  if (Find(key)) return;
  if (run_ && current_.Key == key) {
    // Asked again before its current sample ended: it goes on.
    stopped_ = false;
    return;
  }
  if (queuedKeys_.contains(key)) {
    if (!first) return;
    std::erase_if(queue_, [&](const TRequest& r) { return r.Key == key; });
  }
  queuedKeys_.insert(key);
  if (first)
    queue_.push_front(std::move(request));
  else
    queue_.push_back(std::move(request));
  StartNext();
}

void TSizeEstimator::KeepOnly(const std::set<QString>& keys) {
  std::erase_if(queue_, [&](const TRequest& r) { return !keys.contains(r.Key); });
  std::erase_if(queuedKeys_, [&](const QString& k) { return !keys.contains(k); });
  // Its current sample ends as any sample does; nothing of it is kept.
  if (run_ && !keys.contains(current_.Key)) stopped_ = true;
}

void TSizeEstimator::StartNext() {
  // One estimate at a time: its samples run one after another.
  while (!run_ && !queue_.empty()) {
    const TRequest request = std::move(queue_.front());
    queue_.pop_front();
    queuedKeys_.erase(request.Key);
    if (!Find(request.Key)) Begin(request);
  }
}

bool TSizeEstimator::Begin(const TRequest& request) {
  if (!AreLoaded(EngineLibraries) && !LoadLibrarySet(EngineLibraries)) {
    Finish(request.Key, {-1, QString::fromStdString(GetLastErrMsg())});
    return false;
  }
  if (!temp_) temp_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/tolvane-estimate-XXXXXX");
  if (!temp_->isValid()) {
    const QString why =
        QCoreApplication::translate("SizeEstimate", "No temporary folder for the samples: %1").arg(temp_->errorString());
    temp_.reset();
    Finish(request.Key, {-1, why});
    return false;
  }
  // The kept range, from the source's own length (the record's is in whole seconds).
  const TlvFilesRecord& record = request.Record;
  TAVProbe probe;
  if (!probe.LoadFile(record.SourceFile.toStdString())) {
    Finish(request.Key, {-1, QString::fromStdString(probe.LastErrMsg())});
    return false;
  }
  TFileStreamInfo info;
  probe.GetFileStreamInfo(info);
  probe.CloseFile();
  const int64_t start = std::max<int64_t>(record.TrimStart, 0);
  if (info.Duration > 0 && start >= info.Duration) {
    Finish(request.Key, {-1, QCoreApplication::translate("SizeEstimate", "The kept range begins after the end of the file")});
    return false;
  }
  int64_t length = info.Duration > 0 ? info.Duration - start : -1;
  if (record.TrimLength > 0) length = length > 0 ? std::min(length, record.TrimLength) : record.TrimLength;
  if (length <= 0) {
    Finish(request.Key, {-1, QCoreApplication::translate("SizeEstimate", "The length of the file is not known")});
    return false;
  }
  current_ = request;
  ranges_ = SampleRanges(start, length, Plan);
  whole_ = ranges_.size() == 1 && ranges_.front() == std::make_pair(start, length);
  nextSample_ = 0;
  runLengthUs_ = length;
  stopped_ = false;
  failure_.clear();
  samples_.clear();
  return StartSample();
}

bool TSizeEstimator::StartSample() {
  const auto [from, span] = ranges_.at(nextSample_++);
  TlvFilesRecord sample = current_.Record;
  // The whole range is converted as the conversion itself would be.
  if (!whole_) {
    sample.TrimStart = from;
    sample.TrimLength = span;
  }
  TQuietQuestions questions;
  TJobBuilder builder(settings_, profile_, questions);
  builder.SetOutputFolder(temp_->path());
  builder.SetChoice(current_.Choice);
  auto run = std::make_unique<TConversionRun>();
  if (!run->AddFile(builder, sample, current_.Code)) {
    const QString why = QString::fromStdString(run->Files().back().Message);
    run.reset();
    ClearTemporaries();
    Finish(current_.Key, {-1, why});
    return false;
  }
  TConvertEngine& engine = run->Engine();
  engine.ThreadPriority = Priority;
  engine.SetPreview(false);
  engine.SetPreviewBitmap(false);
  // The samples are not the user's conversions: their reports stay out of the log.
  for (int task = 0; task < engine.TaskCount(); ++task) engine.Task(task)->SetVerbosity(-1);
  run->OnFileDone = [this](const TRunFile& file, const TTerminateInfo&) { SampleDone(file); };
  run->OnRunEnded = [this] { RunEnded(); };
  run_ = std::move(run);
  run_->Start(1);
  return true;
}

void TSizeEstimator::SampleDone(const TRunFile& file) {
  if (!run_ || file.Task < 0) return;
  switch (file.Outcome) {
    case TRunOutcome::Converted: {
      TFFmpeg* task = run_->Engine().Task(file.Task);
      TSampleSize sample;
      sample.FileBytes = QFileInfo(QString::fromStdString(file.Output)).size();
      sample.StreamBytes = task->VideoBytes() + task->AudioBytes();
      // Copied pictures begin at the key picture before the start, so the
      // sample may hold more than was asked.
      sample.MediaUs = SampleMediaUs(file.Output, whole_ ? runLengthUs_ : ranges_.front().second);
      samples_.push_back(sample);
      break;
    }
    case TRunOutcome::Stopped: stopped_ = true; break;
    case TRunOutcome::Failed:
    case TRunOutcome::Skipped:
      if (failure_.isEmpty()) failure_ = QString::fromStdString(file.Message);
      break;
    case TRunOutcome::Pending: break;
  }
}

void TSizeEstimator::RunEnded() {
  // This report comes from the run itself: it is destroyed later.
  spent_ = std::move(run_);
  ClearTemporaries();
  if (stopped_) {
    StartNext();
    return;
  }
  if (failure_.isEmpty() && nextSample_ < ranges_.size()) {
    if (!StartSample()) StartNext();
    return;
  }
  TSizeEstimate estimate;
  if (!failure_.isEmpty()) {
    estimate.Error = failure_;
  } else if (whole_) {
    estimate.Bytes = samples_.size() == 1 ? samples_.front().FileBytes : -1;
  } else {
    estimate.Bytes = ScaleSamples(samples_, runLengthUs_);
  }
  if (estimate.Bytes < 0 && estimate.Error.isEmpty()) estimate.Error = QCoreApplication::translate("SizeEstimate", "The samples hold nothing");
  Finish(current_.Key, estimate);
  StartNext();
}

void TSizeEstimator::Finish(const QString& key, const TSizeEstimate& estimate) {
  cache_[key] = estimate;
  if (OnEstimated) OnEstimated(key, estimate);
}

void TSizeEstimator::ClearTemporaries() {
  if (!temp_ || !temp_->isValid()) return;
  // Stopped samples and the hidden names outputs are written under included.
  QDir folder(temp_->path());
  for (const QFileInfo& entry :
       folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    if (entry.isDir() && !entry.isSymLink())
      QDir(entry.filePath()).removeRecursively();
    else
      folder.remove(entry.fileName());
  }
}
