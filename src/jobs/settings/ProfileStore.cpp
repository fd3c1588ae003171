/*
 * Maps the profile file's lists and shown names to the values the output settings dialog stores,
 * and serves a format's choices to the job builder. DefaultChoices takes each list at its default
 * index and passes the pick through the name tables. TFormatChoiceReader decides once, when it is
 * built, whether to serve the saved section or those defaults. A range bound that is not a number
 * throws TJobError.
 */
#include "jobs/settings/ProfileStore.h"

#include "jobs/settings/FormatCatalogue.h"
#include "jobs/settings/FormatChoice.h"

namespace {

bool SameText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// IsNumberText allows blanks around the bound. The whole list goes into the message so the list
// holding the bad bound can be found.
double RangeBound(const QString& text, const QString& list) {
  double value = 0;
  if (!IsNumberText(text, &value))
    throw TJobError(QString("The profile list \"%1\" has a bound that is not a number: \"%2\"")
                        .arg(list, text)
                        .toStdString());
  return value;
}

std::optional<QString> Lookup(const QString& shown, std::initializer_list<std::pair<const char*, const char*>> table) {
  for (const auto& [from, to] : table)
    if (SameText(shown, from)) return QString(to);
  return std::nullopt;
}

}  // namespace

QString FormatSection(int code) { return "formatInfo" + QString::number(code); }

QStringList ProfileListItems(const QString& value) {
  // Any other text is split as it stands, so "a,,b" gives three items and blanks stay part of an
  // item.
  if (value.isEmpty() || value == "null") return {};
  return value.split(',');
}

std::optional<TValueRange> ProfileRange(const QString& list) {
  // Example "as source,8000,22050,44100": p1 is 10 and first is "as source", so minText becomes
  // "8000" and maxText is "44100". Both "64" and ",64" (where p1 is 1) give nothing.
  const int p1 = list.indexOf(',') + 1;  // 1-based, 0 when absent
  if (p1 <= 1) return std::nullopt;
  const QString first = list.left(p1 - 1);
  QString minText = first;
  if (list.size() > first.size() + 1 && SameText(first.trimmed(), "as source")) {
    const int next = list.indexOf(',', p1);
    minText = next < 0 ? list.mid(p1) : list.mid(p1, next - p1);
  }
  const int pL = list.lastIndexOf(',') + 1;
  // With a single comma p1 equals pL, so the maximum repeats the minimum. "8000,16000" gives
  // 8000..8000, and "as source,8000" gives the same.
  const QString maxText = p1 < pL ? list.mid(pL) : minText;
  TValueRange range;
  range.Min = RangeBound(minText, list);
  range.Max = RangeBound(maxText, list);
  return range;
}

std::optional<QString> VideoEncoderParameter(const QString& shown) {
  if (auto mapped = Lookup(shown, {{"mpeg-4", "mpeg4"},
                                   {"xvid", "libxvid"},
                                   {"h264", "libx264"},
                                   {"h265", "libx265"},
                                   {"av1", "libsvtav1"},
                                   {"vp9", "libvpx-vp9"}}))
    return mapped;
  static const char* kSameName[] = {"3gp",        "3g2",        "mov",      "wmv1",      "wmv2",  "wmv3",
                                    "flv",        "swf",        "msmpeg4",  "msmpeg4v1", "msmpeg4v2",
                                    "mpeg1video", "mpeg2video", "h263",     "h263p",     "rawvideo",
                                    "rv10",       "rv20",       "dvvideo",  "huffyuv",   "ljpeg",
                                    "mjpeg",      "svq1",       "zlib",     "gif",       "copy"};
  for (const char* name : kSameName)
    if (SameText(shown, name)) return QString(name);
  return std::nullopt;
}

std::optional<QString> AudioEncoderParameter(const QString& shown) {
  if (auto mapped = Lookup(shown, {{"mp3", "libmp3lame"},
                                   {"ogg", "vorbis"},
                                   {"aac", "libfaac"},
                                   {"ac-3", "ac3"},
                                   {"libamr_nb", "libopencore_amrnb"},
                                   {"pcm-8bit", "pcm_s8"},
                                   {"pcm-16bit", "pcm_s16be"},
                                   {"pcm-24bit", "pcm_s24be"},
                                   {"pcm-32bit", "pcm_s32be"},
                                   {"pcm-32bit float", "pcm_f32be"},
                                   {"pcm-64bit float", "pcm_f64be"},
                                   {"ccitt a-law(8-bit)", "pcm_alaw"},
                                   {"ccitt mu-law(8-bit)", "pcm_mulaw"},
                                   {"ima adpcm(4-bit)", "adpcm_ima_qt"},
                                   {"gsm", "libgsm"},
                                   {"pcm_s16", "pcm_s16le"},
                                   {"pcm_u16", "pcm_u16le"},
                                   {"pcm_mulaw ", "pcm_mulaw"},
                                   {"wma1", "wmav1"},
                                   {"wma2", "wmav2"},
                                   {"opus", "libopus"}}))
    return mapped;
  static const char* kSameName[] = {"mp2",          "flac",     "alac",    "adpcm_swf",
                                    "adpcm_yamaha", "pcm_alaw", "adpcm_ms", "adpcm_ima_wav", "copy"};
  for (const char* name : kSameName)
    if (SameText(shown, name)) return QString(name);
  return std::nullopt;
}

std::optional<QString> ChannelParameter(const QString& shown) {
  return Lookup(shown, {{"as source", "as source"}, {"mono 1 channel", "1"}, {"stereo 2 channels", "2"}});
}

std::optional<QString> VolumeParameter(const QString& shown) {
  int percent = 0;
  // The last character is dropped unchecked, so "75%" reads as 75 and maps to "192". Zero, a
  // negative value, or a percent missing from the table (such as 60) gives nothing.
  if (shown.isEmpty() || !IsIntegerText(shown.left(shown.size() - 1), &percent) || percent <= 0)
    return std::nullopt;
  static const std::pair<int, const char*> kVolumes[] = {{25, "64"},   {50, "128"},  {75, "192"},  {100, "256"},
                                                         {125, "320"}, {150, "384"}, {175, "448"}, {200, "512"},
                                                         {250, "640"}, {300, "768"}, {350, "896"}, {400, "1024"}};
  for (const auto& [p, value] : kVolumes)
    if (p == percent) return QString(value);
  return std::nullopt;
}

std::vector<std::pair<QString, QString>> H264Extras(const TProfileStore& profile, int code, QStringList* skipped) {
  std::vector<std::pair<QString, QString>> extras;
  for (const TParaKey& row : ParaKeys()) {
    if (row.Use != TParaUse::H264Extra) continue;
    const QString key = row.Name;
    const QString value = profile.Value(code, key, "");
    // paraBitExact is copied only when it reads "true" in any case, keeping the text as written.
    // Any other value drops it without a note in skipped.
    if (key == "paraBitExact") {
      if (SameText(value, "true")) extras.emplace_back(key, value);
      continue;
    }
    if (value.trimmed().isEmpty()) continue;
    int n = 0;
    if (!IsIntegerText(value, &n)) {
      if (skipped)
        *skipped << QString("\"%1\" of profile section %2 is not a whole number (\"%3\"); it is not copied")
                        .arg(key, FormatSection(code), value);
      continue;
    }
    // paraCoder accepts 0; the other numeric extras need at least 1. A 0 or negative value for
    // those is left out, again without a note.
    const bool coder = key == "paraCoder";
    if (coder ? n >= 0 : n > 0) extras.emplace_back(key, value.trimmed());
  }
  return extras;
}

TFormatChoices DefaultChoices(const TProfileStore& profile, int code) {
  TFormatChoices c;
  // The dialog's lists after "&Default": the item at the profile's index, or
  // no selection (an empty box) when the list is empty or the index is out
  // of range.
  auto choose = [&](const char* listKey, const char* indexKey) -> QString {
    // A missing list reads as "null" and offers no items, and a missing index reads as 0. The
    // index key is stored in lower case, or -1 when nothing is selected: three sizes with
    // iVideoSize 5 store "-1" and an empty size.
    const QStringList items = profile.Items(code, listKey);
    const int index = profile.DefaultIndex(code, indexKey);
    const bool selected = index >= 0 && index < items.size();
    c[QString(indexKey).toLower()] = QString::number(selected ? index : -1);
    return selected ? items[index] : QString();
  };
  c["description"] = FormatCaption(code);
  c["paravideosize"] = choose("VideoSize", "iVideoSize");
  c["paravideobitrate"] = choose("VideoBitRate", "iVideoBitRate");
  c["paraframerate"] = choose("FrameRate", "iFrameRate");
  c["parazoom"] = "full";
  const QString videoEncoder = choose("VideoEncoder", "iVideoEncoder");
  // A shown encoder outside the table writes no paravideoencoder key and copies no extras. The
  // extras follow only the shown name "h264".
  if (auto name = VideoEncoderParameter(videoEncoder)) {
    c["paravideoencoder"] = *name;
    if (SameText(videoEncoder, "h264"))
      for (const auto& [key, value] : H264Extras(profile, code)) c[key.toLower()] = value;
  }
  c["parasamplerate"] = choose("SampleRate", "iSampleRate");
  c["paraaudiobitrate"] = choose("AudioBitRate", "iAudioBitRate");
  if (auto channel = ChannelParameter(choose("Channel", "iChannel"))) c["parachannel"] = *channel;
  if (auto volume = VolumeParameter(choose("Volume", "iVolume"))) c["paravolume"] = *volume;
  const QString audioEncoder = choose("AudioEncoder", "iAudioEncoder");
  if (auto name = AudioEncoderParameter(audioEncoder)) {
    c["paraaudioencoder"] = *name;
    // GSM overwrites the sample rate and channel picked above with 8000 and 1, so this step must
    // come after those choices.
    if (SameText(audioEncoder, "gsm")) {
      c["parasamplerate"] = "8000";
      c["parachannel"] = "1";
    }
  }
  return c;
}

TFormatChoiceReader::TFormatChoiceReader(const TIniFile& settings, const TProfileStore& profile, int code)
    : settings_(settings), section_(FormatSection(code)) {
  // A key starting with "para" (any case) marks the section as saved from the dialog. Other keys
  // alone, or no section at all, switch to defaults that are computed once here.
  bool saved = false;
  for (const QString& key : settings.SectionKeys(section_))
    if (key.startsWith("para", Qt::CaseInsensitive)) saved = true;
  usingDefaults_ = !saved;
  if (usingDefaults_) defaults_ = DefaultChoices(profile, code);
}

QString TFormatChoiceReader::Read(const QString& key, const QString& defaultValue) const {
  return Find(key).value_or(defaultValue);
}

std::optional<QString> TFormatChoiceReader::Find(const QString& key) const {
  // Saved choices are read from the file on every call, so later writes to the section are seen.
  // Defaults are a snapshot looked up by the lower-cased key. settings_ is a reference, so the
  // TIniFile passed in must outlive the reader.
  if (!usingDefaults_) {
    if (!settings_.ValueExists(section_, key)) return std::nullopt;
    return settings_.ReadString(section_, key, "");
  }
  auto it = defaults_.find(key.toLower());
  if (it == defaults_.end()) return std::nullopt;
  return it->second;
}
