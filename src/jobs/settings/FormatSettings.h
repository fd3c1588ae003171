// What the output settings dialog decides without drawing: the lists a
// format offers and the choices to show, the key filters and the checks of
// the typed boxes with their messages, the size-per-minute estimate, what an
// encoder name will be made with here, and the write of a format's section,
// which happens only when every check passed.
#pragma once

#include <array>

#include <QString>
#include <QStringList>

#include "jobs/JobBuilder.h"
#include "jobs/settings/FormatCatalogue.h"
#include "jobs/settings/FormatChoice.h"
#include "jobs/settings/RateControl.h"
#include "jobs/settings/SettingsStore.h"
#include "jobs/settings/ProfileStore.h"

// The dialog's nine lists, in the order their "i" keys are written.
enum class TChoiceList { VideoSize, VideoBitRate, VideoEncoder, FrameRate, SampleRate, AudioBitRate, Channel, Volume,
                         AudioEncoder };
inline constexpr int kChoiceListCount = 9;
inline constexpr int ListNo(TChoiceList list) { return static_cast<int>(list); }

// The profile key of a list ("VideoSize"); its index key is "i" + that.
QString ChoiceListKey(TChoiceList list);
// The boxes the user may type into: frame size, the bit rates and the sample rate.
bool IsTypedList(TChoiceList list);
// Video lists belong to "Video Options", the others to "Audio Options".
bool IsVideoList(TChoiceList list);

// The zoom list: "Full screen", "Letterbox", "Pan and Scan", "Center" for
// "full", "lbox", "pan", "center" (the windows show them translated).
// ZoomIndex gives -1 for another value.
inline constexpr const char* kZoomItems[] = {QT_TRANSLATE_NOOP("ZoomMode", "Full screen"),
                                             QT_TRANSLATE_NOOP("ZoomMode", "Letterbox"),
                                             QT_TRANSLATE_NOOP("ZoomMode", "Pan and Scan"),
                                             QT_TRANSLATE_NOOP("ZoomMode", "Center")};
int ZoomIndex(const QString& value);
QString ZoomValue(int index);  // "" outside the list

// One list as the profile offers it.
struct TOfferedList {
  QStringList Items;
  // False for "null" or a missing key and, for every list but frame size,
  // video bit rate and frame rate, an empty value: the list is disabled.
  bool Offered = false;
};

// A list's choice: the item at Index, or with Index -1 the typed value in Text
// (a pick list keeps there a stored value none of its items shows).
struct TListChoice {
  int Index = -1;
  QString Text;
};

// What the dialog shows for a format.
struct TFormatView {
  std::array<TOfferedList, kChoiceListCount> Lists;
  std::array<TListChoice, kChoiceListCount> Choices;
  QString Zoom = "full";  // the stored value; ZoomIndex tells whether the list shows it
  bool Saved = false;     // the choices come from the settings file, not the profile's defaults
  TRateControl Rate;      // how the video spends its bits
  bool VideoEnabled() const { return !Lists[ListNo(TChoiceList::VideoEncoder)].Items.isEmpty(); }
  bool AudioEnabled() const { return !Lists[ListNo(TChoiceList::AudioEncoder)].Items.isEmpty(); }
  // Its group is enabled and the profile offers the list.
  bool ListEnabled(TChoiceList list) const;
};

// The profile's lists for code.
std::array<TOfferedList, kChoiceListCount> OfferedLists(const TProfileStore& profile, int code);
// The profile's default items ("&Default"): the item at each "i" index, none
// when the index is outside the list.
std::array<TListChoice, kChoiceListCount> ProfileDefaultChoices(const TProfileStore& profile, int code,
                                                                const std::array<TOfferedList, kChoiceListCount>& lists);
// What to show for code. A format with saved choices shows them: the item at
// each stored index, and where the index is -1 (or outside the list) the
// stored typed value. A format never saved shows the profile's defaults,
// which is what a conversion would use.
TFormatView LoadFormatView(const TIniFile& settings, const TProfileStore& profile, int code);
inline TFormatView LoadFormatView(const TSettingsStore& settings, const TProfileStore& profile, int code) {
  return LoadFormatView(settings.Ini(), profile, code);
}

// Key filters. A frame-size box takes digits, backspace and one "x" (any key
// while it is empty); the number boxes take digits and backspace.
bool FrameSizeKeyAccepted(const QString& text, QChar key);
bool NumberKeyAccepted(QChar key);
inline constexpr char kNumberKeyMessage[] = QT_TRANSLATE_NOOP("FormatSettings", "Please enter numerical.");

// The check of a typed box when it is left and again at OK.
struct TFieldCheck {
  bool Passed = true;  // the value stands, as Value
  QString Value;       // what the box holds afterwards (a frame size corrected to even numbers)
  QString Caption;     // of the message; empty when nothing is shown
  QString Message;
};
TFieldCheck CheckTypedValue(TChoiceList list, const QString& text);

// "≈ 15 MB per minute" for the chosen kbit/s; each rate is counted when used
// (its group enabled). A rate "as source" is named; a used rate that is not a
// number (or not offered, as for DV) gives no estimate at all.
struct TRateChoice {
  bool Used = false;
  QString Text;
};
QString SizePerMinuteText(const TRateChoice& video, const TRateChoice& audio);

// What a shown encoder will be made with here. Greyed when the libraries lack
// it and the replacement makes another codec (or there is none); Note (for a
// tooltip) names the encoder used whenever it is not the one asked for.
struct TEncoderOffer {
  QString Used;
  bool Greyed = false;
  QString Note;
};
TEncoderOffer EncoderOffer(const QString& shown, bool video,
                           const TEncoderResolver& resolver = ResolveEncoderWithLibraries);

// What the dialog holds at OK.
struct TChoiceBox {
  int Index = -1;  // the item shown, -1 for a typed (or kept) value or none
  QString Text;    // the box's text, or for a pick list the item's (or the kept value)
  bool Enabled = false;
};
struct TFormatSave {
  int Code = kDefaultFormatCode;
  QString Caption;
  std::array<TChoiceBox, kChoiceListCount> Boxes;
  QString Zoom = "full";
  std::array<bool, kFormatGroupCount> Folded{true, true, true, true, true};
  // Written when the format's video encoder can take more than a bit rate.
  std::optional<TRateControl> Rate;
};

struct TSaveResult {
  bool Saved = false;
  // When a check did not pass (or corrected a value): the list and its check.
  bool CheckFailed = false;
  TChoiceList Failed = TChoiceList::VideoSize;
  TFieldCheck Check;
  QString WriteError;      // the file could not be written
  QStringList Skipped;     // H.264 extras of the profile left out, for the log
};
// Checks every enabled typed box; when all pass (none corrected), writes the
// format's section, the folding state and the current format in one
// replacement of the settings file. Nothing is written otherwise.
TSaveResult SaveFormatChoices(TIniFile& settings, const TProfileStore& profile, const TFormatSave& save);

// The choice a conversion would use after SaveFormatChoices(save), without
// writing anything (the dialog's estimate of a choice not yet saved).
TFormatChoice ChoiceOfSave(const TIniFile& settings, const TProfileStore& profile, const TFormatSave& save);

// The rate modes the dialog offers for a video encoder (shown name or library
// name): always the bit rate, quality when the encoder has a scale, target
// size when it takes a rate.
std::vector<TRateMode> OfferedRateModes(const QString& encoder);
// "≈ 48 MB per file" for a target size, "size depends on the picture" for a
// quality without an estimate.
QString RateChoiceText(const TRateControl& rate);
inline TSaveResult SaveFormatChoices(TSettingsStore& settings, const TProfileStore& profile, const TFormatSave& save) {
  return SaveFormatChoices(settings.Ini(), profile, save);
}
