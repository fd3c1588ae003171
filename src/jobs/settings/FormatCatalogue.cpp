/*
 * Holds the fixed format catalogue and the foldable list model built on it. FormatCaption and
 * IsFormatCode look codes up in the catalogue. FillCaptionTable spreads the catalogue's captions
 * into a table indexed by code / 100 and code % 100. TFormatListModel builds its lines from that
 * table and a folding state. It keeps the selection as a line index, which is found again by
 * caption whenever lines shift, and it reads the folding state back from its heading lines for
 * saving.
 */
#include "jobs/settings/FormatCatalogue.h"

#include <QRegularExpression>

#include "jobs/settings/SettingsStore.h"

// Group captions are shown translated; entry captions are names of formats
// and are kept in the settings as they are.
const std::vector<TFormatGroup>& FormatCatalogue() {
  // Built on the first call only. Each group's number equals the hundreds digit of its entry
  // codes, and FillCaptionTable and LineCaption index by that digit.
  static const std::vector<TFormatGroup> catalogue = {
      {0, QT_TRANSLATE_NOOP("FormatCatalogue", "Windows Media Video"), {{0, "WMV Video(*.wmv)"}}},
      {1,
       QT_TRANSLATE_NOOP("FormatCatalogue", "Mobile Phone"),
       {{100, "Mobile Phone 3GP h263 Video(*.3gp)"},
        {101, "Mobile Phone 3GP MPEG-4 Video(*.3gp)"},
        {102, "Mobile Phone 3GP2 h263 Video(*.3gp)"},
        {103, "Mobile Phone 3GP2 MPEG-4 Video(*.3gp)"},
        {104, "Mobile Phone MPEG-4 Video(*.mp4)"},
        {105, "Nokia N Series MPEG-4 Video(*.mp4)"}}},
      {2,
       QT_TRANSLATE_NOOP("FormatCatalogue", "General Video formats"),
       {{200, "MPEG-1 Video (*.mpg)"},
        {201, "MPEG-2 Video (*.mpg)"},
        {202, "MPEG-4 Video (*.mp4)"},
        {203, "H.264/MPEG-4 AVC Video (*.mp4)"},
        {204, "AVI Video (*.avi)"},
        {205, "WMV Video (*.wmv)"},
        {206, "Divx Video (*.avi)"},
        {207, "Xvid Video (*.avi)"},
        {208, "DV - NTSC -Digital Video Format (*.dv)"},
        {209, "DV - PAL -Digital Video Format (*.dv)"}}},
      {3,
       QT_TRANSLATE_NOOP("FormatCatalogue", "General Audio formats"),
       {{300, "MP3 MPEG Layer-3 Audio (*.mp3)"},
        {301, "AAC Advanced Audio Codec (*.aac)"},
        {302, "M4A MPEG-4 Audio (*.m4a)"},
        {303, "WMA - Windows Media Audio (*.wma)"},
        {304, "WAV - Waveform Audio (*.wav)"},
        {305, "OGG Vorbis Audio Codec (*.ogg)"},
        {306, "AC-3 Audio Codec (*.ac3)"}}},
      {4,
       QT_TRANSLATE_NOOP("FormatCatalogue", "Modern formats"),
       {{400, "MP4 H.264 - Constant Quality (*.mp4)"},
        {401, "MP4 H.265/HEVC (*.mp4)"},
        {402, "MKV H.265/HEVC (*.mkv)"},
        {403, "MKV AV1 (*.mkv)"},
        {404, "WebM AV1 (*.webm)"},
        {405, "WebM VP9 (*.webm)"},
        {406, "MKV - Keep Streams, No Re-encoding (*.mkv)"},
        {407, "MP4 - Keep Streams, No Re-encoding (*.mp4)"},
        {408, "Opus Audio (*.opus)"},
        {409, "FLAC Lossless Audio (*.flac)"},
        {410, "Animated GIF (*.gif)"}}},
  };
  return catalogue;
}

QString FormatCaption(int code) {
  // Code 1 is in no group, so it is answered before the search. Any other code not found gives an
  // empty string, which IsFormatCode reads as unknown.
  if (code == kDefaultFormatCode) return TSettingsStore::kDefaultFormatName;
  for (const TFormatGroup& g : FormatCatalogue())
    for (const TFormatEntry& e : g.Entries)
      if (e.Code == code) return e.Caption;
  return QString();
}

bool IsFormatCode(int code) { return !FormatCaption(code).isEmpty(); }

QString CorrectedCaption(const QString& caption) {
  static const std::pair<const char*, const char*> kFixes[] = {
      {"Meida", "Media"}, {"formates", "formats"}, {"Advenced", "Advanced"}};
  QString text = caption;
  for (const auto& [wrong, right] : kFixes)
    text.replace(QRegularExpression(QStringLiteral("\\b%1\\b").arg(wrong)), right);
  return text;
}

void FillCaptionTable(TCaptionTable& table) {
  // Every slot is cleared first, so a reused table keeps no earlier captions and an empty slot
  // reliably means no entry.
  for (auto& group : table) group.fill(QString());
  // Code 305 goes to table[3][5], and code 0 to table[0][0].
  for (const TFormatGroup& g : FormatCatalogue())
    for (const TFormatEntry& e : g.Entries) table[g.Number][e.Code % 100] = e.Caption;
}

void TFormatListModel::Build(const TSettingsStore& settings, const QString& selectedCaption) {
  std::array<bool, kFormatGroupCount> folded{};
  // The folding flags are read for each of the five groups and passed to the overload that takes
  // them directly.
  for (int g = 0; g < kFormatGroupCount; ++g) folded[g] = settings.GroupFolded(g);
  Build(folded, selectedCaption);
}

void TFormatListModel::Build(const std::array<bool, kFormatGroupCount>& folded, const QString& selectedCaption) {
  FillCaptionTable(captions_);
  lines_.clear();
  for (int g = 0; g < kFormatGroupCount; ++g) {
    TItemInfo heading;
    heading.IsGroup = true;
    heading.Folded = folded[g];
    heading.Code = g;
    lines_.push_back(heading);
    // A heading line is always added; a folded group adds nothing more.
    if (heading.Folded) continue;
    // Empty slots are skipped, so each entry keeps its catalogue code. For example, group 4, slot
    // 3 gives code 403.
    for (int i = 0; i <= 30; ++i) {
      if (captions_[g][i].isEmpty()) continue;
      TItemInfo entry;
      entry.IsEntry = true;
      entry.Code = g * 100 + i;
      lines_.push_back(entry);
    }
  }
  // The selection is looked up only after all lines exist. A caption that is inside a folded
  // group, or not present at all, gives -1.
  selected_ = LineOfCaption(selectedCaption.trimmed());
}

QString TFormatListModel::LineCaption(int line) const {
  if (line < 0 || line >= LineCount()) return QString();
  const TItemInfo& item = lines_[line];
  // A heading's caption is the catalogue text found by group number; an entry's caption comes from
  // the table.
  if (item.IsGroup) {
    for (const TFormatGroup& g : FormatCatalogue())
      if (g.Number == item.Code) return g.Caption;
    return QString();
  }
  return captions_[item.Code / 100][item.Code % 100];
}

// Linear search where the first match wins. Headings are searched too, so a caption equal to a
// group caption finds the heading line.
int TFormatListModel::LineOfCaption(const QString& caption) const {
  for (int line = 0; line < LineCount(); ++line)
    if (LineCaption(line) == caption) return line;
  return -1;
}

bool TFormatListModel::ToggleGroup(int line) {
  if (line < 0 || line >= LineCount() || !lines_[line].IsGroup) return false;
  // The selected caption is taken before lines move, because inserting or erasing entries shifts
  // every index after the heading.
  const QString selectedCaption = LineCaption(selected_);
  TItemInfo& heading = lines_[line];
  const int g = heading.Code;
  if (heading.Folded) {
    heading.Folded = false;
    std::vector<TItemInfo> entries;
    for (int i = 0; i <= 49; ++i) {
      if (captions_[g][i].isEmpty()) continue;
      TItemInfo entry;
      entry.IsEntry = true;
      entry.Code = g * 100 + i;
      entries.push_back(entry);
    }
    // The group's entries go directly after its heading, in slot order.
    lines_.insert(lines_.begin() + line + 1, entries.begin(), entries.end());
  } else {
    heading.Folded = true;
    // Erases up to the next heading or the end of the list, which is exactly this group's entry
    // lines.
    auto end = lines_.begin() + line + 1;
    while (end != lines_.end() && !end->IsGroup) ++end;
    lines_.erase(lines_.begin() + line + 1, end);
  }
  // The selection follows its caption; a folded-away entry is no longer selected.
  selected_ = selectedCaption.isEmpty() ? -1 : LineOfCaption(selectedCaption);
  return true;
}

std::array<bool, kFormatGroupCount> TFormatListModel::FoldingState() const {
  std::array<bool, kFormatGroupCount> folded;
  // Starts with every group folded, so a group with no heading line (for example before Build)
  // counts as folded. Heading codes outside 0..4 are ignored.
  folded.fill(true);
  for (const TItemInfo& item : lines_)
    if (item.IsGroup && item.Code >= 0 && item.Code < kFormatGroupCount) folded[item.Code] = item.Folded;
  return folded;
}

void TFormatListModel::SaveFoldingState(TSettingsStore& settings) const {
  const auto folded = FoldingState();
  // Writes one flag for each group, in the form that Build(settings, …) reads back through
  // GroupFolded.
  for (int g = 0; g < kFormatGroupCount; ++g) settings.SetGroupFolded(g, folded[g]);
}
