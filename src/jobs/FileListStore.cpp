/*
 * Turns the kept file list into compact JSON and back, and keeps it on disk. Each row becomes an
 * object through RowJson and RowOf; its plain number fields come from the member-pointer tables
 * below, so writing, reading and comparing walk the same names. Load refuses a broken or newer
 * file by moving it aside, and resets rows left mid-conversion. Changed gathers a burst of edits
 * behind a single-shot timer, then WriteAside hands a copy of the rows to a one-thread pool.
 * WriteNow and Flush write on the calling thread after the pool drains, so writes never land out
 * of order.
 */
#include "jobs/FileListStore.h"

#include <algorithm>
#include <iterator>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "jobs/PoolTask.h"
#include "jobs/settings/ConfigFolder.h"
#include "media/engine/PartFile.h"

namespace {

// A burst that never pauses is still written this often.
constexpr int kMaxDelayMs = 2000;

// The record's and the item's plain number fields, by their names in the file.
struct TRecordInt {
  const char* Name;
  int32_t TlvFilesRecord::*Field;
};
// Drives RowJson, RowOf and operator==, so a new plain int field of the record needs an entry here
// to be written, read and compared.
constexpr TRecordInt kRecordInts[] = {
    {"addIndex", &TlvFilesRecord::AddIndex},     {"duration", &TlvFilesRecord::Duration},
    {"cropTop", &TlvFilesRecord::CropTop},       {"cropLeft", &TlvFilesRecord::CropLeft},
    {"cropBottom", &TlvFilesRecord::CropBottom}, {"cropRight", &TlvFilesRecord::CropRight},
    {"marginUp", &TlvFilesRecord::MarginUp},     {"marginLeft", &TlvFilesRecord::MarginLeft},
    {"marginDown", &TlvFilesRecord::MarginDown}, {"marginRight", &TlvFilesRecord::MarginRight},
    {"brightness", &TlvFilesRecord::Brightness}, {"contrast", &TlvFilesRecord::Contrast},
    {"saturation", &TlvFilesRecord::Saturation}, {"exposure", &TlvFilesRecord::Exposure},
};
struct TItemInt {
  const char* Name;
  int32_t TWmRec::*Field;
};
// Used only by ItemJson and ItemOf; the sameItem comparison in operator== lists the item's fields
// by hand, so a new field needs adding there as well.
constexpr TItemInt kItemInts[] = {
    {"textLeft", &TWmRec::TextLeft},     {"textTop", &TWmRec::TextTop},       {"textWidth", &TWmRec::TextWidth},
    {"textHeight", &TWmRec::TextHeight}, {"textAlpha", &TWmRec::TextAlpha},   {"imageLeft", &TWmRec::ImageLeft},
    {"imageTop", &TWmRec::ImageTop},     {"imageWidth", &TWmRec::ImageWidth}, {"imageHeight", &TWmRec::ImageHeight},
    {"imageAlpha", &TWmRec::ImageAlpha}, {"kind", &TWmRec::Kind},             {"startSec", &TWmRec::StartSec},
    {"endSec", &TWmRec::EndSec},
};

struct TOutcomeName {
  TRunOutcome Outcome;
  const char* Name;
};
// RowJson writes the name of the matching entry, and an outcome missing here writes no "outcome"
// key; RowOf leaves an unknown name as the row's default Pending.
constexpr TOutcomeName kOutcomes[] = {
    {TRunOutcome::Pending, "pending"}, {TRunOutcome::Converted, "converted"}, {TRunOutcome::Stopped, "stopped"},
    {TRunOutcome::Failed, "failed"},   {TRunOutcome::Skipped, "skipped"},
};

// A missing key, a string or any other non-number gives the fallback; a fraction is cut toward
// zero, so 12.9 reads as 12.
int32_t Int(const QJsonObject& o, const char* name, int32_t fallback) {
  const QJsonValue v = o.value(name);
  return v.isDouble() ? static_cast<int32_t>(v.toDouble()) : fallback;
}
// Microsecond times: a double holds them exactly up to 2^53 (285 years).
int64_t Int64(const QJsonObject& o, const char* name, int64_t fallback) {
  const QJsonValue v = o.value(name);
  return v.isDouble() ? static_cast<int64_t>(v.toDouble()) : fallback;
}
QString Text(const QJsonObject& o, const char* name, const QString& fallback) {
  const QJsonValue v = o.value(name);
  return v.isString() ? v.toString() : fallback;
}
bool Bool(const QJsonObject& o, const char* name, bool fallback) {
  const QJsonValue v = o.value(name);
  return v.isBool() ? v.toBool() : fallback;
}
// Colours as 0xAARRGGBB; null for "no colour".
QJsonValue ColorValue(const QColor& c) { return c.isValid() ? QJsonValue(static_cast<double>(c.rgba())) : QJsonValue(); }
// An explicit null means no colour (an invalid QColor), while a missing key gives the fallback;
// opaque white is kept as 4294967295, which a double holds exactly.
QColor ColorOf(const QJsonObject& o, const char* name, const QColor& fallback) {
  const QJsonValue v = o.value(name);
  if (v.isNull()) return QColor();
  return v.isDouble() ? QColor::fromRgba(static_cast<QRgb>(v.toDouble())) : fallback;
}

QJsonObject PickJson(const TTrackPick& p) {
  return {{"file", p.File}, {"stream", p.Stream}, {"language", p.Language}};
}
// Missing fields keep TTrackPick's defaults, so a row without a "burn" object reads Stream -1:
// nothing drawn into the pictures.
TTrackPick PickOf(const QJsonObject& o) {
  TTrackPick p;
  p.File = Text(o, "file", p.File);
  p.Stream = Int(o, "stream", p.Stream);
  p.Language = Text(o, "language", p.Language);
  return p;
}
QJsonArray PicksJson(const std::vector<TTrackPick>& picks) {
  QJsonArray a;
  for (const TTrackPick& p : picks) a.append(PickJson(p));
  return a;
}
std::vector<TTrackPick> PicksOf(const QJsonValue& v) {
  std::vector<TTrackPick> picks;
  for (const QJsonValue& p : v.toArray()) picks.push_back(PickOf(p.toObject()));
  return picks;
}

QJsonObject ItemJson(const TWmRec& w) {
  QJsonObject o{{"text", w.Text},
                {"font",
                 QJsonObject{{"family", w.Font.Family},
                             {"pointSize", w.Font.PointSize},
                             {"styles", static_cast<int>(w.Font.Styles)},
                             {"color", ColorValue(w.Font.Color)}}},
                {"backColor", ColorValue(w.BackColor)},
                {"useBackColor", w.UseBackColor},
                {"imageFile", w.ImageFile}};
  for (const TItemInt& f : kItemInts) o.insert(f.Name, w.*f.Field);
  return o;
}
TWmRec ItemOf(const QJsonObject& o) {
  TWmRec w;
  w.Text = Text(o, "text", w.Text);
  const QJsonObject font = o.value("font").toObject();
  w.Font.Family = Text(font, "family", w.Font.Family);
  w.Font.PointSize = Int(font, "pointSize", w.Font.PointSize);
  // Only the four Style bits survive the mask, so a stored 17 reads as Bold (1).
  w.Font.Styles = static_cast<unsigned>(Int(font, "styles", 0)) & 15u;
  w.Font.Color = ColorOf(font, "color", w.Font.Color);
  w.BackColor = ColorOf(o, "backColor", w.BackColor);
  w.UseBackColor = Bool(o, "useBackColor", w.UseBackColor);
  w.ImageFile = Text(o, "imageFile", w.ImageFile);
  for (const TItemInt& f : kItemInts) w.*f.Field = Int(o, f.Name, w.*f.Field);
  return w;
}

// Trim times go out as doubles, the only JSON number; message and converting are written only when
// not empty and read back as empty when absent.
QJsonObject RowJson(const TListRow& row) {
  const TlvFilesRecord& r = row.Record;
  QJsonObject o{{"source", r.SourceFile},
                {"dest", r.DestFile},
                {"trimStartUs", static_cast<double>(r.TrimStart)},
                {"trimLengthUs", static_cast<double>(r.TrimLength)},
                {"zoom", r.Zoom},
                {"processText", r.ProcessText},
                {"processImage", r.ProcessImage},
                {"checked", row.Checked}};
  for (const TRecordInt& f : kRecordInts) o.insert(f.Name, r.*f.Field);
  QJsonArray items;
  for (const TWmRec& w : r.WaterMarks) items.append(ItemJson(w));
  o.insert("waterMarks", items);
  const TTrackSelection& t = r.Tracks;
  o.insert("tracks", QJsonObject{{"decided", t.Decided},
                                 {"audio", PicksJson(t.Audio)},
                                 {"subtitles", PicksJson(t.Subtitles)},
                                 {"burn", PickJson(t.Burn)},
                                 {"keepSound", t.KeepSound}});
  for (const TOutcomeName& n : kOutcomes)
    if (n.Outcome == row.Outcome) o.insert("outcome", n.Name);
  if (!row.Message.isEmpty()) o.insert("message", row.Message);
  if (!row.Converting.isEmpty()) o.insert("converting", row.Converting);
  return o;
}

// False when the row has no file: such a row cannot be shown or converted.
bool RowOf(const QJsonObject& o, TListRow* row) {
  TlvFilesRecord& r = row->Record;
  r.SourceFile = Text(o, "source", {});
  if (r.SourceFile.isEmpty()) return false;
  r.DestFile = Text(o, "dest", r.DestFile);
  r.TrimStart = Int64(o, "trimStartUs", r.TrimStart);
  r.TrimLength = Int64(o, "trimLengthUs", r.TrimLength);
  r.Zoom = Text(o, "zoom", r.Zoom);
  r.ProcessText = Bool(o, "processText", r.ProcessText);
  r.ProcessImage = Bool(o, "processImage", r.ProcessImage);
  for (const TRecordInt& f : kRecordInts) r.*f.Field = Int(o, f.Name, r.*f.Field);
  // Appends, so row must arrive with no watermarks; FromJson passes a freshly made row each time.
  for (const QJsonValue& w : o.value("waterMarks").toArray()) r.WaterMarks.push_back(ItemOf(w.toObject()));
  const QJsonObject t = o.value("tracks").toObject();
  r.Tracks.Decided = Bool(t, "decided", false);
  r.Tracks.Audio = PicksOf(t.value("audio"));
  r.Tracks.Subtitles = PicksOf(t.value("subtitles"));
  r.Tracks.Burn = PickOf(t.value("burn").toObject());
  r.Tracks.KeepSound = Bool(t, "keepSound", false);
  // A row without the key comes back checked, as new rows are.
  row->Checked = Bool(o, "checked", true);
  const QString outcome = Text(o, "outcome", "pending");
  for (const TOutcomeName& n : kOutcomes)
    if (outcome == n.Name) row->Outcome = n.Outcome;
  row->Message = Text(o, "message", {});
  row->Converting = Text(o, "converting", {});
  return true;
}

}  // namespace

// TWmRec has no operator==, hence the hand-written sameItem; the four-iterator std::equal also
// fails when the two lists differ in length.
bool TListRow::operator==(const TListRow& o) const {
  const auto sameItem = [](const TWmRec& a, const TWmRec& b) {
    return a.Text == b.Text && a.Font.Family == b.Font.Family && a.Font.PointSize == b.Font.PointSize &&
           a.Font.Styles == b.Font.Styles && a.Font.Color == b.Font.Color && a.TextLeft == b.TextLeft &&
           a.TextTop == b.TextTop && a.TextWidth == b.TextWidth && a.TextHeight == b.TextHeight &&
           a.TextAlpha == b.TextAlpha && a.BackColor == b.BackColor && a.UseBackColor == b.UseBackColor &&
           a.ImageFile == b.ImageFile && a.ImageLeft == b.ImageLeft && a.ImageTop == b.ImageTop &&
           a.ImageWidth == b.ImageWidth && a.ImageHeight == b.ImageHeight && a.ImageAlpha == b.ImageAlpha &&
           a.Kind == b.Kind && a.StartSec == b.StartSec && a.EndSec == b.EndSec;
  };
  const TlvFilesRecord &a = Record, &b = o.Record;
  bool same = a.SourceFile == b.SourceFile && a.DestFile == b.DestFile && a.TrimStart == b.TrimStart &&
              a.TrimLength == b.TrimLength && a.Zoom == b.Zoom && a.ProcessText == b.ProcessText &&
              a.ProcessImage == b.ProcessImage && a.Tracks == b.Tracks &&
              std::equal(a.WaterMarks.begin(), a.WaterMarks.end(), b.WaterMarks.begin(), b.WaterMarks.end(), sameItem);
  for (const TRecordInt& f : kRecordInts) same = same && a.*f.Field == b.*f.Field;
  return same && Checked == o.Checked && Outcome == o.Outcome && Message == o.Message && Converting == o.Converting;
}

TFileListStore::TFileListStore(QString path)
    : path_(path.isEmpty() ? ConfigFolder() + "/filelist.json" : std::move(path)) {
  // The single-shot timer ends a burst of changes and starts the background write.
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, [this] { WriteAside(); });
  // A single thread makes the pool run writes one at a time, in the order they were started.
  writer_.setMaxThreadCount(1);
}

// A queued write's task uses this store and its Save, so the pool must drain before the members
// go.
TFileListStore::~TFileListStore() { writer_.waitForDone(); }

QByteArray TFileListStore::ToJson(const std::vector<TListRow>& rows) {
  QJsonArray list;
  for (const TListRow& row : rows) list.append(RowJson(row));
  return QJsonDocument(QJsonObject{{"version", kVersion}, {"rows", list}}).toJson(QJsonDocument::Compact);
}

bool TFileListStore::FromJson(const QByteArray& text, std::vector<TListRow>* rows, QString* error) {
  QJsonParseError parse{};
  const QJsonDocument doc = QJsonDocument::fromJson(text, &parse);
  if (parse.error != QJsonParseError::NoError) {
    *error = QCoreApplication::translate("FileListStore", "%1 at byte %2").arg(parse.errorString()).arg(parse.offset);
    return false;
  }
  const QJsonObject top = doc.object();
  // doc.object() of an array document is an empty object, so the isObject test is what refuses a
  // top-level array.
  if (!doc.isObject() || !top.value("version").isDouble() || !top.value("rows").isArray()) {
    *error = QCoreApplication::translate("FileListStore", "it is not a file list");
    return false;
  }
  const int version = top.value("version").toInt();
  if (version > kVersion) {
    *error = QCoreApplication::translate("FileListStore", "it was written by a newer version of the program (list "
                                                          "version %1, this one reads up to %2)")
                 .arg(version)
                 .arg(kVersion);
    return false;
  }
  // Rows are cleared only once the header is accepted, and any bad row clears them all again, so
  // the caller never gets half a list. The error counts from 1: with two rows accepted, the
  // failing one is "row 3".
  rows->clear();
  for (const QJsonValue& v : top.value("rows").toArray()) {
    TListRow row;
    if (!v.isObject() || !RowOf(v.toObject(), &row)) {
      *error = QCoreApplication::translate("FileListStore", "row %1 names no file").arg(rows->size() + 1);
      rows->clear();
      return false;
    }
    rows->push_back(std::move(row));
  }
  return true;
}

// Names the copy path.broken-<time>, adding -1, -2 and so on when two refusals fall in the same
// second; returns empty when neither rename nor copy works.
QString TFileListStore::MoveAside() {
  const QString base = path_ + ".broken-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
  QString aside = base;
  for (int n = 1; QFileInfo::exists(aside); ++n) aside = QString("%1-%2").arg(base).arg(n);
  // A copy when it cannot be renamed: the next write replaces the original.
  if (QFile::rename(path_, aside) || QFile::copy(path_, aside)) return aside;
  return {};
}

TListLoad TFileListStore::Load() {
  TListLoad result;
  QFile file(path_);
  // A missing file is a first start: empty rows and nothing refused.
  if (!file.exists()) return result;
  QString why;
  if (!file.open(QIODevice::ReadOnly)) {
    why = file.errorString();
  } else {
    const QByteArray text = file.readAll();
    file.close();
    if (FromJson(text, &result.Rows, &why)) why.clear();
  }
  // A file that could not be opened and one that failed to parse are both moved aside, and the
  // list starts empty.
  if (!why.isEmpty()) {
    result.Rows.clear();
    result.MovedTo = MoveAside();
    result.Refused = QCoreApplication::translate("FileListStore", "The file list %1 cannot be used: %2.").arg(QDir::toNativeSeparators(path_), why);
    result.Refused += result.MovedTo.isEmpty()
                          ? QCoreApplication::translate("FileListStore", " It could not be kept aside and will be replaced.")
                          : QCoreApplication::translate("FileListStore", " It was kept as %1; the list starts empty.").arg(QDir::toNativeSeparators(result.MovedTo));
    return result;
  }
  // Rows that were converting when the program died: their partial outputs go.
  for (TListRow& row : result.Rows) {
    if (row.Converting.isEmpty()) continue;
    const std::string output = row.Converting.toStdString();
    const QString part = QString::fromStdString(PartFileName(output));
    // A part another running conversion still writes is not ours to remove.
    if (!PartFileInUse(output) && QFileInfo(part).isFile() && QFile::remove(part)) result.RemovedParts << part;
    // The interrupted conversion counts as never run: back to Pending with no message.
    row.Converting.clear();
    row.Outcome = TRunOutcome::Pending;
    row.Message.clear();
  }
  return result;
}

bool TFileListStore::Save(const std::vector<TListRow>& rows, QString* error) {
  // Creates the settings folder on first save. QSaveFile writes to a temporary file and replaces
  // the list only on commit; an uncommitted one is dropped, so the old file stays whole.
  QDir().mkpath(QFileInfo(path_).absolutePath());
  QSaveFile file(path_);
  bool ok = file.open(QIODevice::WriteOnly);
  if (ok) {
    const QByteArray text = ToJson(rows);
    ok = file.write(text) == text.size() && file.commit();
  }
  if (!ok && error) *error = QCoreApplication::translate("FileListStore", "The file list %1 cannot be written: %2").arg(path_, file.errorString());
  // Counted on failure too, and from both threads, hence the atomic.
  ++writes_;
  return ok;
}

void TFileListStore::Changed() {
  // burst_ starts only at a burst's first change, while no write is scheduled.
  if (!timer_.isActive()) burst_.start();
  // Each change pushes the write back by kCoalesceMs, but never past kMaxDelayMs from the burst's
  // start. With changes every 100 ms: at 1950 ms elapsed the delay is min(150, 50) = 50; at 2050
  // ms it is max(0, -50) = 0, at once.
  timer_.start(std::max<int>(0, std::min<int>(kCoalesceMs, kMaxDelayMs - static_cast<int>(burst_.elapsed()))));
}

void TFileListStore::Flush() {
  // Only a scheduled write is forced; with none, this just waits for one under way.
  if (timer_.isActive()) WriteNow();
  WaitForWrites();
}

void TFileListStore::WaitForWrites() {
  writer_.waitForDone();
  // Failures the writes posted are told now, while their listener is there.
  QCoreApplication::sendPostedEvents(&timer_, QEvent::MetaCall);
}

void TFileListStore::WriteNow() {
  // Stopped first so the scheduled write does not run again after this one.
  timer_.stop();
  if (!Rows) return;
  // An older write still under way must not land after this one.
  writer_.waitForDone();
  ++writesHere_;
  QString error;
  if (!Save(Rows(), &error) && OnWriteFailed) OnWriteFailed(error);
}

void TFileListStore::WriteAside() {
  if (!Rows) return;
  ++writing_;
  // Rows() is called here on the calling thread and its copy travels with the task, so edits made
  // during the write go to the next one. writing_ is raised before the start, so Scheduled() stays
  // true until the task ends.
  StartOnPool(writer_, [this, rows = Rows()] {
    QString error;
    const bool ok = Save(rows, &error);
    // Lowered before the failure is posted, so Scheduled() no longer counts a write that has
    // finished.
    --writing_;
    if (ok) return;
    // Told in the main thread; dropped with the store.
    QMetaObject::invokeMethod(
        &timer_, [this, error] { if (OnWriteFailed) OnWriteFailed(error); }, Qt::QueuedConnection);
  });
}
