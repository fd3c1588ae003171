#include "jobs/StreamFacts.h"

#include "jobs/TrackRules.h"
#include "jobs/TrimRules.h"
#include "media/common/FFUtils.h"

TStreamFacts StreamFacts(const TStreamEntry& e) {
  TStreamFacts f;
  f.Index = QString::number(e.Index);
  f.Kind = QString::fromStdString(MediaTypeName(e.Type));
  f.Codec = e.Codec.empty() ? QString("?") : QString::fromStdString(e.Codec);
  const QString language = QString::fromStdString(e.Language);
  if (!language.isEmpty()) {
    const QString name = LanguageName(language);
    f.Language = name == language ? language : language + " (" + name + ")";
  }
  f.Title = QString::fromStdString(e.Title);
  QStringList details;
  if (e.Type == AVMEDIA_TYPE_AUDIO) {
    if (e.Channels > 0) details << QString("%1 channel%2").arg(e.Channels).arg(e.Channels == 1 ? "" : "s");
    if (!e.Layout.empty()) details << QString::fromStdString(e.Layout);
    if (e.SampleRate > 0) details << QString("%1 Hz").arg(e.SampleRate);
  } else if (e.Type == AVMEDIA_TYPE_VIDEO) {
    if (e.Width > 0 && e.Height > 0) details << QString("%1x%2").arg(e.Width).arg(e.Height);
  } else if (e.Type == AVMEDIA_TYPE_SUBTITLE) {
    if (e.TextSubtitle) details << "text";
    if (e.PictureSubtitle) details << "pictures";
  }
  f.Details = details.join(", ");
  QStringList flags;
  if (e.Default) flags << "default";
  if (e.Forced) flags << "forced";
  if (e.HearingImpaired) flags << "hearing impaired";
  if (e.AttachedPicture) flags << "cover";
  f.Flags = flags.join(", ");
  return f;
}

TChapterFacts ChapterFacts(const TChapterEntry& c) {
  return {ClockTextMs(c.StartUS), ClockTextMs(c.EndUS), QString::fromStdString(c.Title)};
}
