/*
 * Turns a format's profile and saved section into what the output settings dialog shows, checks
 * its typed boxes, and writes its choices back. OfferedLists decides which profile lists appear.
 * LoadFormatView fills the choices from either the profile's defaults or the saved section.
 * SaveFormatChoices checks the typed boxes, builds the section's keys with SectionValues, and
 * writes them in one WriteValues call, together with the list folding and the selected format.
 * ChoiceOfSave reuses SectionValues to give a TFormatChoice without writing anything. EncoderOffer
 * and SizePerMinuteText produce the notes the dialog shows.
 */
#include "jobs/settings/FormatSettings.h"

#include <cmath>

#include <QCoreApplication>

#include "media/loader/FFmpegLibs.h"
#include "media/loader/FFmpegLoader.h"

namespace {

bool SameText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }
// Matches "as source" in any letter case, with surrounding spaces ignored.
bool IsAsSource(const QString& text) { return SameText(text.trimmed(), "as source"); }

// Every list, in the order its keys are read and written.
constexpr TChoiceList kAllLists[] = {TChoiceList::VideoSize,    TChoiceList::VideoBitRate, TChoiceList::VideoEncoder,
                                     TChoiceList::FrameRate,    TChoiceList::SampleRate,   TChoiceList::AudioBitRate,
                                     TChoiceList::Channel,      TChoiceList::Volume,       TChoiceList::AudioEncoder};

// The stored value a typed box shows when its index is -1 and the key is missing.
QString TypedDefault(TChoiceList list) {
  // Only the four typed lists have a fallback text; every other list gets an empty string.
  switch (list) {
    case TChoiceList::VideoSize: return "320x240";
    case TChoiceList::VideoBitRate: return "800";
    case TChoiceList::FrameRate: return "25";
    case TChoiceList::SampleRate: return "44100";
    case TChoiceList::AudioBitRate: return "96";
    default: return {};
  }
}

// The lists whose box text is stored as "para" + key (the others store a
// mapped name).
bool StoresText(TChoiceList list) { return IsTypedList(list) || list == TChoiceList::FrameRate; }

// Passed is false and the rejected text is kept as the value, so the caller can show the box
// unchanged.
TFieldCheck Refused(const QString& text, const char* message) {
  return {false, text, QCoreApplication::translate("FormatSettings", "Warning"),
          QCoreApplication::translate("FormatSettings", message)};
}

// A positive whole number, or "as source".
TFieldCheck CheckWholeRate(const QString& text, const char* message) {
  // Normalises any spelling such as " As Source" to "as source".
  if (IsAsSource(text)) return {true, "as source", {}, {}};
  int n = 0;
  // Stored trimmed; "0" and "-5" are refused.
  if (IsIntegerText(text, &n) && n > 0) return {true, text.trimmed(), {}, {}};
  return Refused(text, message);
}

TFieldCheck CheckFrameSize(const QString& text) {
  // Any text containing "as source" anywhere is accepted as that value.
  if (text.contains("as source", Qt::CaseInsensitive)) return {true, "as source", {}, {}};
  // The last 'x' splits width from height.
  const int x = text.lastIndexOf('x');
  int w = 0, h = 0;
  // Negative sizes cannot be encoded; they arrive only by pasting.
  if (x < 0 || !IsIntegerText(text.left(x), &w) || !IsIntegerText(text.mid(x + 1), &h) || w < 0 || h < 0)
    return Refused(text, QT_TRANSLATE_NOOP("FormatSettings", "Frame Size is not a valid value!"));
  // Even, non-zero sizes pass unchanged.
  if (w % 2 == 0 && h % 2 == 0 && w != 0 && h != 0) return {true, text.trimmed(), {}, {}};
  // Rounds down to even, with 0 becoming 2. For example, 321x241 becomes 320x240, and 1x0 becomes
  // 2x2.
  auto even = [](int n) { return n - n % 2 == 0 ? 2 : n - n % 2; };
  const QString corrected = QString("%1x%2").arg(even(w)).arg(even(h));
  // The check passes but carries a message with the corrected value. SaveFormatChoices treats any
  // message as a stop, so the user sees the correction before anything is saved.
  return {true, corrected, QCoreApplication::translate("FormatSettings", "Input Error!"),
          QCoreApplication::translate("FormatSettings", "Frame Size must be a multiple of 2.\nThe correct value:%1")
              .arg(corrected)};
}

// The codec a name makes: an encoder's or a decoder's of that name.
AVCodecID CodecOfName(const QString& name) {
  // An empty name is no codec. Otherwise the encoder of that name is tried first, then a decoder
  // of that name.
  if (name.isEmpty()) return AV_CODEC_ID_NONE;
  const QByteArray n = name.toUtf8();
  if (const AVCodec* c = lavc.avcodec_find_encoder_by_name(n.constData())) return c->id;
  if (const AVCodec* c = lavc.avcodec_find_decoder_by_name(n.constData())) return c->id;
  return AV_CODEC_ID_NONE;
}

}  // namespace

// Every enumerator is covered; the final return is reached only for a value outside the enum.
QString ChoiceListKey(TChoiceList list) {
  switch (list) {
    case TChoiceList::VideoSize: return "VideoSize";
    case TChoiceList::VideoBitRate: return "VideoBitRate";
    case TChoiceList::VideoEncoder: return "VideoEncoder";
    case TChoiceList::FrameRate: return "FrameRate";
    case TChoiceList::SampleRate: return "SampleRate";
    case TChoiceList::AudioBitRate: return "AudioBitRate";
    case TChoiceList::Channel: return "Channel";
    case TChoiceList::Volume: return "Volume";
    case TChoiceList::AudioEncoder: return "AudioEncoder";
  }
  return {};
}

// Frame rate is not typed here, yet StoresText still stores its text.
bool IsTypedList(TChoiceList list) {
  return list == TChoiceList::VideoSize || list == TChoiceList::VideoBitRate || list == TChoiceList::SampleRate ||
         list == TChoiceList::AudioBitRate;
}

bool IsVideoList(TChoiceList list) {
  return list == TChoiceList::VideoSize || list == TChoiceList::VideoBitRate || list == TChoiceList::VideoEncoder ||
         list == TChoiceList::FrameRate;
}

// Unknown values give -1, and ZoomValue gives an empty string for an index outside 0..3, so the
// two only round-trip for the four listed values.
int ZoomIndex(const QString& value) {
  static const QStringList values{"full", "lbox", "pan", "center"};
  return values.indexOf(value);
}

QString ZoomValue(int index) {
  static const QStringList values{"full", "lbox", "pan", "center"};
  return index >= 0 && index < values.size() ? values[index] : QString();
}

bool TFormatView::ListEnabled(TChoiceList list) const {
  // A list is enabled only when its side (video or audio) is enabled and the profile offers it.
  return (IsVideoList(list) ? VideoEnabled() : AudioEnabled()) && Lists[ListNo(list)].Offered;
}

std::array<TOfferedList, kChoiceListCount> OfferedLists(const TProfileStore& profile, int code) {
  std::array<TOfferedList, kChoiceListCount> lists;
  for (TChoiceList list : kAllLists) {
    // "null" is the fallback, so a missing key and a literal null are treated alike.
    const QString value = profile.Value(code, ChoiceListKey(list), "null");
    TOfferedList& offered = lists[ListNo(list)];
    offered.Items = ProfileListItems(value);
    // An empty frame size, video bit rate or frame rate list invites typing.
    const bool emptyTyped = list == TChoiceList::VideoSize || list == TChoiceList::VideoBitRate ||
                            list == TChoiceList::FrameRate;
    // For example, "VideoSize=" is offered with no items for typing, while "Channel=" or a missing
    // key hides the list.
    offered.Offered = value != "null" && (!value.isEmpty() || emptyTyped);
  }
  return lists;
}

std::array<TListChoice, kChoiceListCount> ProfileDefaultChoices(const TProfileStore& profile, int code,
                                                                const std::array<TOfferedList, kChoiceListCount>& lists) {
  std::array<TListChoice, kChoiceListCount> choices;
  for (TChoiceList list : kAllLists) {
    const QStringList& items = lists[ListNo(list)].Items;
    // The profile's default index is used only when it points into the offered items; otherwise
    // the choice stays as constructed.
    const int index = profile.DefaultIndex(code, "i" + ChoiceListKey(list));
    if (index >= 0 && index < items.size()) choices[ListNo(list)] = {index, items[index]};
  }
  return choices;
}

TFormatView LoadFormatView(const TIniFile& settings, const TProfileStore& profile, int code) {
  TFormatView view;
  view.Lists = OfferedLists(profile, code);
  // Saved choices exist only when the reader is not falling back to defaults; otherwise the
  // profile supplies everything.
  view.Saved = !TFormatChoiceReader(settings, profile, code).UsingDefaults();
  auto encoderOf = [&](const TFormatView& v) {
    const TListChoice& e = v.Choices[ListNo(TChoiceList::VideoEncoder)];
    // A chosen item gives the encoder directly. With no index, the saved paraVideoEncoder is read,
    // with the box text as fallback.
    return e.Index >= 0 ? e.Text : settings.ReadString(FormatSection(code), "paraVideoEncoder", e.Text);
  };
  if (!view.Saved) {
    view.Choices = ProfileDefaultChoices(profile, code, view.Lists);
    // On the profile path, rate control comes from the profile's ExtOptions line and the chosen
    // encoder.
    view.Rate = ProfileRateControl(profile.Value(code, "ExtOptions", ""), encoderOf(view));
    return view;
  }
  const QString section = FormatSection(code);
  for (TChoiceList list : kAllLists) {
    const QStringList& items = view.Lists[ListNo(list)].Items;
    const QString key = ChoiceListKey(list);
    // The index defaults to 0, so a missing i-key selects the first item.
    const int index = settings.ReadInteger(section, "i" + key, 0);
    TListChoice& choice = view.Choices[ListNo(list)];
    if (index >= 0 && index < items.size()) {
      choice = {index, items[index]};
    } else if (StoresText(list) && view.Lists[ListNo(list)].Offered) {
      // A typed value, or an index the profile's list no longer has: the
      // stored text is what a conversion uses, so the box shows it.
      choice.Text = settings.ReadString(section, "para" + key, TypedDefault(list));
      // The index is looked up again, so a stored text that matches an item selects it; otherwise
      // the index is -1 and the text is shown.
      choice.Index = items.indexOf(choice.Text);
    }
  }
  // The section's zoom is read, defaulting to "full" when the key is missing.
  view.Zoom = settings.ReadString(section, "paraZoom", "full");
  // Rate control is read after the loop because it depends on the encoder that the loop chose.
  view.Rate = ReadRateControl(settings, profile, code, encoderOf(view));
  return view;
}

bool FrameSizeKeyAccepted(const QString& text, QChar key) {
  // An empty box accepts any key. After that, only digits, backspace and a single 'x' are allowed:
  // "640" plus 'x' is accepted, "640x" plus 'x' is refused.
  if (text.isEmpty() || key == '\b' || (key >= '0' && key <= '9')) return true;
  return key == 'x' && !text.contains('x');
}

// Only digits and backspace are accepted, so a sign or a decimal point cannot be typed.
bool NumberKeyAccepted(QChar key) { return key == '\b' || (key >= '0' && key <= '9'); }

TFieldCheck CheckTypedValue(TChoiceList list, const QString& text) {
  switch (list) {
    case TChoiceList::VideoSize: return CheckFrameSize(text);
    case TChoiceList::VideoBitRate: return CheckWholeRate(text, QT_TRANSLATE_NOOP("FormatSettings", "Video BitRate is not a valid value!"));
    case TChoiceList::SampleRate: return CheckWholeRate(text, QT_TRANSLATE_NOOP("FormatSettings", "Audio SampleRate is not a valid value!"));
    case TChoiceList::AudioBitRate: {
      if (IsAsSource(text)) return {true, "as source", {}, {}};
      double v = 0;
      // Unlike the video bit rate, the audio bit rate may be fractional: "96.5" passes.
      if (IsNumberText(text, &v) && std::isfinite(v) && v > 0) return {true, text.trimmed(), {}, {}};
      return Refused(text, QT_TRANSLATE_NOOP("FormatSettings", "Audio BitRate is not a valid value!"));
    }
    // Lists that are not typed pass as they are.
    default: return {true, text, {}, {}};
  }
}

QString SizePerMinuteText(const TRateChoice& video, const TRateChoice& audio) {
  double kbits = 0;
  QStringList fromSource;
  for (const auto& [rate, name] : {std::pair{&video, QT_TRANSLATE_NOOP("FormatSettings", "video")},
                                   std::pair{&audio, QT_TRANSLATE_NOOP("FormatSettings", "audio")}}) {
    // A rate that is not used adds nothing.
    if (!rate->Used) continue;
    double v = 0;
    // Any used rate that is neither "as source" nor a positive finite number makes the whole text
    // empty.
    if (IsAsSource(rate->Text))
      fromSource << QCoreApplication::translate("FormatSettings", name);
    else if (IsNumberText(rate->Text, &v) && std::isfinite(v) && v > 0)
      kbits += v;
    else
      return {};
  }
  if (fromSource.isEmpty() && kbits <= 0) return {};
  // Every used rate is "as source", so no figure can be given.
  if (kbits <= 0) return QCoreApplication::translate("FormatSettings", "Size per minute as the source's");
  // kbit/s over a minute, in megabytes of 10^6 bytes.
  const double mb = kbits * 1000.0 * 60.0 / 8.0 / 1e6;
  // For example, 800 + 128 = 928 kbit/s gives 6.96 MB, shown as "≈ 7.0"; 2000 kbit/s gives 15 MB,
  // shown as "≈ 15".
  QString size = mb < 0.05 ? "< 0.1" : mb < 10 ? "≈ " + QString::number(mb, 'f', 1) : "≈ " + QString::number(std::lround(mb));
  QString text = QCoreApplication::translate("FormatSettings", "%1 MB per minute").arg(size);
  // Rates taken from the source are named after the figure, joined by "and".
  if (!fromSource.isEmpty())
    text += QCoreApplication::translate("FormatSettings", " plus the source's %1")
                .arg(fromSource.join(QCoreApplication::translate("FormatSettings", " and ")));
  return text;
}

TEncoderOffer EncoderOffer(const QString& shown, bool video, const TEncoderResolver& resolver) {
  TEncoderOffer offer;
  const auto parameter = video ? VideoEncoderParameter(shown) : AudioEncoderParameter(shown);
  // A name with no parameter, or no resolver, leaves the offer default-constructed: not greyed and
  // with no note.
  if (!parameter || !resolver) return offer;
  QString why;
  offer.Used = resolver(*parameter, video, &why);
  // The resolver kept the asked name and gave no reason, so there is nothing to say.
  if (why.isEmpty() && offer.Used == *parameter) return offer;
  // No encoder is available at all, so the choice is greyed.
  if (offer.Used.isEmpty()) {
    offer.Greyed = true;
    offer.Note = QCoreApplication::translate("FormatSettings", "The media libraries here cannot make \"%1\"").arg(shown);
    return offer;
  }
  // A replacement of the same codec keeps what the name promises.
  AVCodecID asked = AV_CODEC_ID_NONE, used = AV_CODEC_ID_NONE;
  // Without the codec library loaded, both codecs stay NONE, so any replacement is greyed.
  if (IsLoaded(ltAVCodec)) {
    asked = CodecOfName(*parameter);
    // If the parameter names no codec, the shown name in lower case is tried.
    if (asked == AV_CODEC_ID_NONE) asked = CodecOfName(shown.trimmed().toLower());
    used = CodecOfName(offer.Used);
  }
  // The choice is greyed when the asked codec is unknown or differs from the one actually used;
  // the same codec gives an informational note only.
  offer.Greyed = asked == AV_CODEC_ID_NONE || asked != used;
  offer.Note = offer.Greyed
                   ? QCoreApplication::translate("FormatSettings",
                                                 "Not in the media libraries here: conversions use \"%1\" instead")
                         .arg(offer.Used)
                   : QCoreApplication::translate("FormatSettings", "Made with the encoder \"%1\"").arg(offer.Used);
  return offer;
}

namespace {

// The format section's keys for what the dialog holds (its typed boxes checked).
std::vector<TIniValue> SectionValues(const TProfileStore& profile, const TFormatSave& save,
                                     const std::array<TChoiceBox, kChoiceListCount>& boxes, QStringList* skipped) {
  auto text = [&](TChoiceList list) { return boxes[ListNo(list)].Text; };

  const QString section = FormatSection(save.Code);
  std::vector<TIniValue> values;
  // Replaces an existing key, matched case-insensitively, in its first position, so a later put
  // wins. The GSM branch relies on this to override paraSampleRate and paraChannel.
  auto put = [&](const QString& key, const QString& value) {
    for (TIniValue& v : values)
      if (v.Section == section && SameText(v.Key, key)) {
        v.Value = value;
        return;
      }
    values.push_back({section, key, value});
  };
  put("Description", save.Caption);
  // Every list's index is written, including lists that are disabled or hidden.
  for (TChoiceList list : kAllLists) put("i" + ChoiceListKey(list), QString::number(boxes[ListNo(list)].Index));
  put("paraVideoSize", text(TChoiceList::VideoSize));
  put("paraVideoBitRate", text(TChoiceList::VideoBitRate));
  put("paraFrameRate", text(TChoiceList::FrameRate));
  put("paraZoom", save.Zoom);
  const QString videoEncoder = text(TChoiceList::VideoEncoder);
  // The encoder is written only when the box text maps to a parameter. For h264, the profile's
  // extra keys follow, and any it leaves out are collected in skipped.
  if (const auto name = VideoEncoderParameter(videoEncoder)) {
    put("paraVideoEncoder", *name);
    if (SameText(videoEncoder, "h264"))
      for (const auto& [key, value] : H264Extras(profile, save.Code, skipped)) put(key, value);
  }
  put("paraSampleRate", text(TChoiceList::SampleRate));
  put("paraAudioBitRate", text(TChoiceList::AudioBitRate));
  // The channel and volume keys are written only when their texts map to a parameter.
  if (const auto channel = ChannelParameter(text(TChoiceList::Channel))) put("paraChannel", *channel);
  if (const auto volume = VolumeParameter(text(TChoiceList::Volume))) put("paraVolume", *volume);
  const QString audioEncoder = text(TChoiceList::AudioEncoder);
  if (const auto name = AudioEncoderParameter(audioEncoder)) {
    put("paraAudioEncoder", *name);
    // GSM is 8000 Hz mono only.
    if (SameText(audioEncoder, "gsm")) {
      put("paraSampleRate", "8000");
      put("paraChannel", "1");
    }
  }
  // Rate-control keys come last, so they override any key of the same name.
  if (save.Rate)
    for (const auto& [key, value] : RateControlKeys(*save.Rate)) put(key, value);
  return values;
}

}  // namespace

TSaveResult SaveFormatChoices(TIniFile& settings, const TProfileStore& profile, const TFormatSave& save) {
  TSaveResult result;
  // Works on a copy, so the normalised texts do not change save.
  std::array<TChoiceBox, kChoiceListCount> boxes = save.Boxes;
  for (TChoiceList list : kAllLists) {
    TChoiceBox& box = boxes[ListNo(list)];
    // Only enabled typed boxes are checked; others are written unchecked.
    if (!IsTypedList(list) || !box.Enabled) continue;
    const TFieldCheck check = CheckTypedValue(list, box.Text);
    // Any message stops the save, including a passed check that carries a correction such as
    // 321x241. Nothing is written then, and the caller gets the list and the check.
    if (!check.Passed || !check.Message.isEmpty()) {
      result.CheckFailed = true;
      result.Failed = list;
      result.Check = check;
      return result;
    }
    // The normalised text is what gets stored; for example, " As Source" becomes "as source".
    box.Text = check.Value;
  }
  std::vector<TIniValue> values = SectionValues(profile, save, boxes, &result.Skipped);
  // Folding is stored as "1" or "0" under lstformat, keyed by group number.
  for (int g = 0; g < kFormatGroupCount; ++g)
    values.push_back({"lstformat", QString::number(g), save.Folded[g] ? "1" : "0"});
  values.push_back({TSettingsStore::kSection, "FormatName", save.Caption});
  values.push_back({TSettingsStore::kSection, "FormatCode", QString::number(save.Code)});
  // A single WriteValues call for all keys; if it fails, only the error is set and Saved stays
  // false.
  if (!settings.WriteValues(values)) {
    result.WriteError = QCoreApplication::translate("FormatSettings", "The settings cannot be written to %1.").arg(settings.FileName());
    return result;
  }
  result.Saved = true;
  return result;
}

std::vector<TRateMode> OfferedRateModes(const QString& encoder) {
  // Bit rate is always offered; quality and target size only when the encoder supports them.
  std::vector<TRateMode> modes{TRateMode::BitRate};
  if (RateScaleOf(encoder)) modes.push_back(TRateMode::Quality);
  if (TakesTargetSize(encoder)) modes.push_back(TRateMode::TargetSize);
  return modes;
}

QString RateChoiceText(const TRateControl& rate) {
  if (rate.Mode == TRateMode::TargetSize)
    return QCoreApplication::translate("FormatSettings", "≈ %1 MB per file").arg(rate.TargetMB, 0, 'g', 6);
  if (rate.Mode == TRateMode::Quality) return QCoreApplication::translate("FormatSettings", "Size depends on the picture");
  return {};
}

TFormatChoice ChoiceOfSave(const TIniFile& settings, const TProfileStore& profile, const TFormatSave& save) {
  TFormatChoice c = ReadFormatChoice(settings, profile, save.Code);
  // The dialog's values are applied over the stored choice without checking the typed boxes and
  // without collecting skipped keys. Only Choice keys are matched, case-insensitively, so
  // Description and the i-keys are ignored.
  for (const TIniValue& v : SectionValues(profile, save, save.Boxes, nullptr))
    for (const TParaKey& key : ParaKeys()) {
      if (key.Use != TParaUse::Choice || v.Key.compare(key.Name, Qt::CaseInsensitive) != 0) continue;
      if (key.Field) c.*key.Field = v.Value;
      if (key.OptionalField) c.*key.OptionalField = v.Value;
    }
  // A rate choice from the dialog replaces the one read from the settings.
  if (save.Rate) c.Rate = *save.Rate;
  return c;
}
