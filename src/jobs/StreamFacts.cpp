/*
 * Turns one probed stream or chapter entry into display strings, one field per column. Each field
 * is built only from the entry itself. Empty or unknown values give empty text, except the codec,
 * which becomes "?".
 */
#include "jobs/StreamFacts.h"

#include <QCoreApplication>

#include "jobs/TrackRules.h"
#include "jobs/TrimRules.h"
#include "media/common/FFUtils.h"

namespace {

// The kinds MediaTypeName gives, listed so that the translation tools find them.
[[maybe_unused]] const char* const kKindNames[] = {
    QT_TRANSLATE_NOOP("StreamFacts", "Video"),    QT_TRANSLATE_NOOP("StreamFacts", "Audio"),
    QT_TRANSLATE_NOOP("StreamFacts", "Data"),     QT_TRANSLATE_NOOP("StreamFacts", "Subtitle"),
    QT_TRANSLATE_NOOP("StreamFacts", "Attachment"), QT_TRANSLATE_NOOP("StreamFacts", "Unknown")};

// Translates text only known at run time. When there is no translation,
// QCoreApplication::translate returns the text unchanged.
QString Tr(const char* text) { return QCoreApplication::translate("StreamFacts", text); }

}  // namespace

TStreamFacts StreamFacts(const TStreamEntry& e) {
  TStreamFacts f;
  f.Index = QString::number(e.Index);
  f.Kind = Tr(MediaTypeName(e.Type).c_str());
  f.Codec = e.Codec.empty() ? QString("?") : QString::fromStdString(e.Codec);
  const QString language = QString::fromStdString(e.Language);
  if (!language.isEmpty()) {
    const QString name = LanguageName(language);
    // LanguageName also accepts two-letter and full-name spellings. So "eng" or "en" gives "eng
    // (English)" or "en (English)". A code not in the table comes back unchanged and is shown
    // once, as "xyz" rather than "xyz (xyz)".
    f.Language = name == language ? language : language + " (" + name + ")";
  }
  f.Title = QString::fromStdString(e.Title);
  QStringList details;
  if (e.Type == AVMEDIA_TYPE_AUDIO) {
    // The singular form is used only for exactly one channel.
    if (e.Channels > 0) details << (e.Channels == 1 ? QCoreApplication::translate("StreamFacts", "%1 channel")
                                    : QCoreApplication::translate("StreamFacts", "%1 channels"))
                       .arg(e.Channels);
    if (!e.Layout.empty()) details << QString::fromStdString(e.Layout);
    if (e.SampleRate > 0) details << QString("%1 Hz").arg(e.SampleRate);
  } else if (e.Type == AVMEDIA_TYPE_VIDEO) {
    if (e.Width > 0 && e.Height > 0) details << QString("%1x%2").arg(e.Width).arg(e.Height);
  } else if (e.Type == AVMEDIA_TYPE_SUBTITLE) {
    if (e.TextSubtitle) details << QCoreApplication::translate("StreamFacts", "text");
    if (e.PictureSubtitle) details << QCoreApplication::translate("StreamFacts", "pictures");
  }
  // Stays empty when no detail applies, for example for a data stream or for video with no known
  // size.
  f.Details = details.join(", ");
  QStringList flags;
  if (e.Default) flags << QCoreApplication::translate("StreamFacts", "default");
  if (e.Forced) flags << QCoreApplication::translate("StreamFacts", "forced");
  if (e.HearingImpaired) flags << QCoreApplication::translate("StreamFacts", "hearing impaired");
  if (e.AttachedPicture) flags << QCoreApplication::translate("StreamFacts", "cover");
  f.Flags = flags.join(", ");
  return f;
}

TChapterFacts ChapterFacts(const TChapterEntry& c) {
  return {ClockTextMs(c.StartUS), ClockTextMs(c.EndUS), QString::fromStdString(c.Title)};
}
