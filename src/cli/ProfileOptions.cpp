/*
 * Turns profile mode's command line into ProfileArgs and builds its usage text, both from one
 * table, kOptions, whose entries give an option's name, its value's name, where it belongs, the
 * watermark kinds it applies to, how the usage brackets it, and a setter that checks and stores
 * its value. ParseProfileArgs walks the arguments and looks each one up in that table. It makes
 * item parts follow an item of a fitting kind, lets a new item start only after the last one got
 * its --at, and collects the options that cluster tasks repeat. Any argument that is not an option
 * is a file. ProfileUsage groups the same table by place into wrapped lines, so a new table entry
 * shows up in both parsing and usage.
 */
#include "cli/ProfileOptions.h"

#include <QFileInfo>

#include "cli/Commands.h"
#include "jobs/settings/FormatCatalogue.h"
#include "jobs/settings/GlobalUnit.h"

namespace {

// An empty string is no number here, so callers reject empty values through this test.
bool AllDigits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Seconds or [h:]mm:ss, each with an optional fraction of up to six digits.
bool ParseClockTime(const std::string& text, int64_t* us) {
  // Splits on every colon, so "1:02:03.5" gives the parts "1", "02" and "03.5". More than three
  // parts is refused.
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1)
    parts.push_back(text.substr(start, colon - start));
  parts.push_back(text.substr(start));
  if (parts.size() > 3) return false;
  // Seconds, with up to six decimals.
  std::string seconds = parts.back(), fraction;
  if (size_t dot = seconds.find('.'); dot != std::string::npos) {
    fraction = seconds.substr(dot + 1);
    seconds = seconds.substr(0, dot);
    if (!AllDigits(fraction) || fraction.size() > 6) return false;
  }
  // Lengths are checked before std::stoll, so the conversion only gets text that fits in int64_t.
  if (!AllDigits(seconds) || seconds.size() > 9) return false;
  int64_t total = std::stoll(seconds);
  // With a colon the seconds must be below 60 ("1:75" fails), but a bare "90" is 90 seconds.
  if (parts.size() > 1 && total >= 60) return false;
  int64_t scale = 60;
  // Walks the parts from minutes up to hours, and scale grows by 60 each step. For "1:02:03.5": 3
  // + 2*60 + 1*3600 = 3723 seconds. The first part (hours, or minutes in mm:ss) has no upper limit
  // except six digits.
  for (int i = static_cast<int>(parts.size()) - 2; i >= 0; --i, scale *= 60) {
    if (!AllDigits(parts[i]) || parts[i].size() > 6) return false;
    const int64_t v = std::stoll(parts[i]);
    if (i > 0 && v >= 60) return false;  // minutes below hours
    total += v * scale;
  }
  // Pads the fraction to microseconds: ".5" becomes "500000" and no fraction becomes "000000". So
  // "1:02:03.5" gives 3723500000 µs. A trailing dot ("5.") is refused above because the fraction
  // has no digits.
  fraction.resize(6, '0');
  *us = total * 1000000 + std::stoll(fraction);
  return true;
}

// A whole number from lo to hi.
bool ParseRanged(const std::string& text, int lo, int hi, int* value) {
  // The minus sign is stripped only for the digit test, and std::stoll reads the full text. "+5"
  // and "--5" are refused, and at most ten digits keep the value inside long long before the range
  // check.
  const std::string digits = !text.empty() && text[0] == '-' ? text.substr(1) : text;
  if (!AllDigits(digits) || digits.size() > 10) return false;
  const long long v = std::stoll(text);
  if (v < lo || v > hi) return false;
  *value = static_cast<int>(v);
  return true;
}

// Only # followed by exactly six hex digits: "#ff8000" gives rgb 0xff8000, which splits into red
// 255, green 128, blue 0.
bool ParseColor(const std::string& text, QColor* color) {
  if (text.size() != 7 || text[0] != '#' ||
      text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
    return false;
  const int rgb = std::stoi(text.substr(1), nullptr, 16);
  *color = QColor((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255);
  return true;
}

// FAMILY,SIZE[,bold][,italic]
bool ParseFont(const std::string& text, TWmFont* font) {
  // Splits on every comma, so "Sans,16," gives an empty third part, which the style check below
  // rejects.
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  int size = 0;
  if (parts.size() < 2 || parts[0].empty() || !ParseRanged(parts[1], 1, 1000, &size)) return false;
  // Works on a copy, so a bad font leaves *font unchanged. The colour and other fields carry over,
  // while Styles is reset, so an earlier bold does not survive a second --font.
  TWmFont f = *font;
  f.Family = QString::fromStdString(parts[0]);
  f.PointSize = size;
  f.Styles = 0;
  for (size_t i = 2; i < parts.size(); ++i) {
    if (parts[i] == "bold")
      f.Styles |= TWmFont::Bold;
    else if (parts[i] == "italic")
      f.Styles |= TWmFont::Italic;
    else
      return false;
  }
  *font = f;
  return true;
}

// Where an option belongs: to the run, to the picture effects, or to the
// last watermark item; an item option starts an item; a lone option is a
// command of its own.
// opCluster: an option of the cluster run, which its tasks do not repeat.
enum TOptionPlace { opRun, opEffect, opItem, opItemPart, opAlone, opCluster };
// Watermark item kinds as bits (TWmRec::Kind 0 is a text, 1 a picture).
constexpr unsigned kTextItem = 1u << 0, kImageItem = 1u << 1;
// How the usage brackets an option: optional, required, or the first and the
// second of an optional pair; hidden options are for the program's own use.
enum TUsageForm { ufOptional, ufRequired, ufPairFirst, ufPairSecond, ufHidden };

// Reads the value of option name into o; returns the usage error or "".
using TSetter = std::string (*)(ProfileArgs& o, const std::string& name, const std::string& value);

// One row of the option table. Parsing and usage both read it, and a valueless row's Set gets an
// empty value.
struct TProfileOption {
  const char* Name;
  const char* Value;  // what the usage calls its value; nullptr: it takes none
  TOptionPlace Place;
  unsigned Items;  // opItem: the kind it starts; opItemPart: the kinds it follows
  TUsageForm Form;
  TSetter Set;
};

// Returns "" on success, otherwise a message naming the option, its range and the rejected text.
std::string Ranged(const std::string& name, const std::string& value, int lo, int hi, int* out) {
  if (ParseRanged(value, lo, hi, out)) return "";
  return name + " takes a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", got '" +
         value + "'";
}

// Precondition: marks is not empty. ParseProfileArgs checks this before any item part's setter
// runs.
TWmRec& Item(ProfileArgs& o) { return o.fx.marks.back(); }

// A new item is shown over the whole time range (0 to INT32_MAX). A text starts as white Sans 16,
// and a picture's path is made absolute. placed goes false until --at places it.
std::string StartItem(ProfileArgs& o, const std::string& name, const std::string& value, int kind) {
  if (value.empty()) return name + " needs " + (kind == 0 ? "a text" : "a file");
  TWmRec m;
  m.StartSec = 0;
  m.EndSec = INT32_MAX;
  m.Kind = kind;
  if (kind == 0) {
    m.Text = QString::fromStdString(value);
    m.Font.Family = "Sans";
    m.Font.PointSize = 16;
    m.Font.Color = Qt::white;
  } else {
    m.ImageFile = QFileInfo(QString::fromStdString(value)).absoluteFilePath();
  }
  o.fx.marks.push_back(m);
  o.fx.placed = false;
  return "";
}

// The bound is stored before the order check, so "--from 10 --to 5" fails on --to. Since StartSec
// defaults to 0, --to alone always passes the check.
std::string SetItemRange(ProfileArgs& o, const std::string& name, const std::string& value, int* bound) {
  std::string error = Ranged(name, value, 0, INT32_MAX, bound);
  if (error.empty() && Item(o).StartSec > Item(o).EndSec) error = "--from must not come after --to";
  return error;
}

// Leaves *color untouched on failure, because ParseColor writes only after its checks pass.
std::string SetColor(const std::string& name, const std::string& value, QColor* color) {
  return ParseColor(value, color) ? "" : name + " takes #RRGGBB, got '" + value + "'";
}

// A track rule: one of its words, or languages best first.
template <typename Rule>
std::string TrackRule(const std::string& name, const std::string& v,
                      std::initializer_list<std::pair<const char*, Rule>> words, Rule byLanguage,
                      std::optional<Rule>& rule, QStringList& languages) {
  // told collects the accepted words for the error text, for example "all, first, none, ". A value
  // that matches none of them is read as a language list and selects byLanguage.
  std::string told;
  for (auto [word, r] : words) {
    // The comma expression sets the rule and returns an empty error.
    if (v == word) return rule = r, "";
    told += std::string(word) + ", ";
  }
  languages = ParseLanguageList(QString::fromStdString(v));
  if (languages.isEmpty()) return name + " takes " + told + "or language codes such as eng,ger, got '" + v + "'";
  rule = byLanguage;
  return "";
}

// In the usage's order.
const TProfileOption kOptions[] = {
    {"--format", "CODE", opRun, 0, ufOptional,
     [](ProfileArgs& o, const std::string& name, const std::string& v) -> std::string {
       int n = 0;
       if (!IsIntegerText(QString::fromStdString(v), &n) || !IsFormatCode(n))
         return name + " takes a format code (see --list-formats), got '" + v + "'";
       o.code = n;
       return "";
     }},
    {"--output-dir", "DIR", opRun, 0, ufOptional,
     [](ProfileArgs& o, const std::string& name, const std::string& v) -> std::string {
       if (v.empty()) return name + " needs a folder";
       o.outputDir = v;
       return "";
     }},
    {"--trim", "START[+LENGTH]", opRun, 0, ufOptional,
     [](ProfileArgs& o, const std::string& name, const std::string& v) -> std::string {
       const size_t plus = v.find('+');
       // "10+5" means start at 10 s and convert 5 s. Without a '+', substr(0, npos) is the whole
       // value and trimLength stays as it was. A zero length is refused, but a zero start is
       // accepted.
       if (!ParseClockTime(v.substr(0, plus), &o.trimStart) ||
           (plus != std::string::npos && (!ParseClockTime(v.substr(plus + 1), &o.trimLength) || o.trimLength <= 0)))
         return name + " takes START[+LENGTH] in seconds or h:mm:ss(.fff), got '" + v + "'";
       return "";
     }},
    {"--crop", "TOP,LEFT,BOTTOM,RIGHT", opRun, 0, ufOptional,
     [](ProfileArgs& o, const std::string& name, const std::string& v) -> std::string {
       std::array<int, 4> c{};
       size_t pos = 0;
       bool ok = true;
       // Each of the four fields must be digits (at most five), and only the fourth may have no
       // comma after it. So "2,4,6" fails at the third field and "2,4,6,8,10" fails at the fourth.
       // A field that fails keeps c[k] at 0, and ok stays false.
       for (int k = 0; k < 4 && ok; ++k) {
         const size_t comma = v.find(',', pos);
         const std::string item = v.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
         ok = AllDigits(item) && item.size() <= 5 && (comma == std::string::npos) == (k == 3);
         if (ok) c[k] = std::stoi(item);
         // Odd pixel counts are refused, so "2,3,4,6" fails on 3.
         ok = ok && c[k] % 2 == 0;
         pos = comma + 1;
       }
       if (!ok) return name + " takes TOP,LEFT,BOTTOM,RIGHT as even numbers of pixels, got '" + v + "'";
       o.crop = c;
       return "";
     }},
    {"--zoom", "full|lbox|pan|center", opRun, 0, ufOptional,
     [](ProfileArgs& o, const std::string& name, const std::string& v) -> std::string {
       if (v != "full" && v != "lbox" && v != "pan" && v != "center") return name + " takes full, lbox, pan or center";
       o.zoom = v;
       return "";
     }},
    {"--jobs", "N", opRun, 0, ufOptional,
     [](ProfileArgs& o, const std::string& name, const std::string& v) -> std::string {
       // At most two digits before std::stoi, then the range 1 to 16.
       if (!AllDigits(v) || v.size() > 2 || std::stoi(v) < 1 || std::stoi(v) > 16)
         return name + " takes a number from 1 to 16";
       o.jobs = std::stoi(v);
       return "";
     }},
    {"--quality", "N", opRun, 0, ufOptional,
     [](ProfileArgs& o, const std::string& name, const std::string& v) -> std::string {
       int n = 0;
       if (!IsIntegerText(QString::fromStdString(v), &n) || n < 0)
         return name + " takes the encoder's quality number (x264/x265 0-51, AV1 1-63, VP9 0-63), got '" + v + "'";
       // --quality and --target-size exclude each other, so whichever of the two comes second is
       // refused.
       if (o.rate.TargetMB) return name + " and --target-size cannot both be given";
       o.rate.Quality = n;
       return "";
     }},
    {"--speed", "NAME", opRun, 0, ufOptional,
     [](ProfileArgs& o, const std::string& name, const std::string& v) -> std::string {
       if (v.empty()) return name + " takes one of the encoder's presets (medium, slow, ... or 0-12 for AV1)";
       o.rate.Speed = QString::fromStdString(v);
       return "";
     }},
    {"--target-size", "MB", opRun, 0, ufOptional,
     [](ProfileArgs& o, const std::string& name, const std::string& v) -> std::string {
       double mb = 0;
       // Written as !(mb > 0) so that any value that does not compare greater than zero is refused
       // along with zero and negatives.
       if (!IsNumberText(QString::fromStdString(v), &mb) || !(mb > 0) || mb > 1e6)
         return name + " takes megabytes (1,000,000 bytes) above 0, got '" + v + "'";
       if (o.rate.Quality) return name + " and --quality cannot both be given";
       o.rate.TargetMB = mb;
       return "";
     }},
    {"--audio", "all|first|none|LANG[,LANG...]", opRun, 0, ufOptional,
     [](ProfileArgs& o, const std::string& name, const std::string& v) {
       using S = TTrackRules::Sound;
       return TrackRule(name, v, {{"all", S::All}, {"first", S::First}, {"none", S::None}}, S::Languages,
                        o.tracks.audio, o.tracks.audioLanguages);
     }},
    {"--subtitles", "all|none|LANG[,LANG...]", opRun, 0, ufOptional,
     [](ProfileArgs& o, const std::string& name, const std::string& v) {
       using S = TTrackRules::Subtitles;
       return TrackRule(name, v, {{"all", S::All}, {"none", S::None}}, S::Languages, o.tracks.subtitles,
                        o.tracks.subtitleLanguages);
     }},
    {"--burn-subtitle", "N|LANG|FILE", opRun, 0, ufOptional,
     [](ProfileArgs& o, const std::string& name, const std::string& v) -> std::string {
       const QString want = QString::fromStdString(v).trimmed();
       bool number = false;
       const int n = want.toInt(&number);
       // A number must be 1 or more. A value that is not a number must be either a known language
       // code or an existing file.
       if (want.isEmpty() || (number && n < 1) ||
           (!number && LanguageCode(want).isEmpty() && !QFileInfo(want).isFile()))
         return name + " takes a subtitle's number (1 is the first), a language or a subtitle file, got '" + v + "'";
       o.tracks.burn = want;
       return "";
     }},
    {"--segments", "N|auto", opRun, 0, ufOptional,
     [](ProfileArgs& o, const std::string& name, const std::string& v) -> std::string {
       // "auto" is stored as 0, and a count is stored from 1 to 64. A run without this option
       // leaves segments unset, so files are converted whole.
       if (v == "auto") return o.segments = 0, "";
       if (!AllDigits(v) || v.size() > 2 || std::stoi(v) < 1 || std::stoi(v) > 64)
         return name + " takes a number of pieces from 1 to 64 or auto, got '" + v + "'";
       o.segments = std::stoi(v);
       return "";
     }},
    {"--segment-plan", "D", opRun, 0, ufHidden,
     [](ProfileArgs& o, const std::string& name, const std::string& v) -> std::string {
       if (v.empty()) return name + " needs a folder";
       o.segmentPlan = v;
       return "";
     }},
    {"--progress", "bar|json|none", opRun, 0, ufOptional,
     [](ProfileArgs& o, const std::string& name, const std::string& v) -> std::string {
       return ParseProgressStyle(v, &o.style) ? "" : name + " takes bar, json or none";
     }},
    {"--brightness", "N", opEffect, 0, ufOptional,
     [](ProfileArgs& o, const std::string& name, const std::string& v) {
       return Ranged(name, v, 0, 512, &o.fx.brightness);
     }},
    {"--contrast", "N", opEffect, 0, ufOptional,
     [](ProfileArgs& o, const std::string& name, const std::string& v) {
       return Ranged(name, v, -100, 100, &o.fx.contrast);
     }},
    {"--saturation", "N", opEffect, 0, ufOptional,
     [](ProfileArgs& o, const std::string& name, const std::string& v) {
       return Ranged(name, v, 0, 512, &o.fx.saturation);
     }},
    {"--exposure", "N", opEffect, 0, ufOptional,
     [](ProfileArgs& o, const std::string& name, const std::string& v) {
       return Ranged(name, v, -255, 512, &o.fx.exposure);
     }},
    {"--watermark-text", "TEXT", opItem, kTextItem, ufOptional,
     [](ProfileArgs& o, const std::string& name, const std::string& v) { return StartItem(o, name, v, 0); }},
    {"--watermark-image", "PICTURE", opItem, kImageItem, ufOptional,
     [](ProfileArgs& o, const std::string& name, const std::string& v) { return StartItem(o, name, v, 1); }},
    {"--at", "X,Y", opItemPart, kTextItem | kImageItem, ufRequired,
     [](ProfileArgs& o, const std::string& name, const std::string& v) -> std::string {
       // The coordinates go to the text's or the picture's fields depending on the item's kind.
       // Setting placed lets the next item start and lets the run go ahead.
       TWmRec& m = Item(o);
       const size_t comma = v.find(',');
       int x = 0, y = 0;
       if (comma == std::string::npos || !ParseRanged(v.substr(0, comma), -100000, 100000, &x) ||
           !ParseRanged(v.substr(comma + 1), -100000, 100000, &y))
         return name + " takes X,Y in pixels of the source picture, got '" + v + "'";
       (m.Kind == 0 ? m.TextLeft : m.ImageLeft) = x;
       (m.Kind == 0 ? m.TextTop : m.ImageTop) = y;
       o.fx.placed = true;
       return "";
     }},
    {"--font", "FAMILY,SIZE[,bold][,italic]", opItemPart, kTextItem, ufOptional,
     [](ProfileArgs& o, const std::string& name, const std::string& v) -> std::string {
       if (ParseFont(v, &Item(o).Font)) return "";
       return name + " takes FAMILY,SIZE[,bold][,italic], got '" + v + "'";
     }},
    {"--color", "#RRGGBB", opItemPart, kTextItem, ufOptional,
     [](ProfileArgs& o, const std::string& name, const std::string& v) {
       return SetColor(name, v, &Item(o).Font.Color);
     }},
    {"--background", "#RRGGBB", opItemPart, kTextItem, ufOptional,
     [](ProfileArgs& o, const std::string& name, const std::string& v) {
       std::string error = SetColor(name, v, &Item(o).BackColor);
       if (error.empty()) Item(o).UseBackColor = true;
       return error;
     }},
    {"--opacity", "0-255", opItemPart, kTextItem | kImageItem, ufOptional,
     [](ProfileArgs& o, const std::string& name, const std::string& v) {
       TWmRec& m = Item(o);
       // Opacity is stored in the text's or the picture's alpha depending on the item's kind.
       return Ranged(name, v, 0, 255, m.Kind == 0 ? &m.TextAlpha : &m.ImageAlpha);
     }},
    {"--from", "SEC", opItemPart, kTextItem | kImageItem, ufPairFirst,
     [](ProfileArgs& o, const std::string& name, const std::string& v) {
       return SetItemRange(o, name, v, &Item(o).StartSec);
     }},
    {"--to", "SEC", opItemPart, kTextItem | kImageItem, ufPairSecond,
     [](ProfileArgs& o, const std::string& name, const std::string& v) {
       return SetItemRange(o, name, v, &Item(o).EndSec);
     }},
    {"--cluster", "slurm", opCluster, 0, ufOptional,
     [](ProfileArgs& o, const std::string& name, const std::string& v) -> std::string {
       if (v != "slurm") return name + " takes slurm, got '" + v + "'";
       o.cluster = v;
       return "";
     }},
    {"--partition", "P", opCluster, 0, ufOptional,
     [](ProfileArgs& o, const std::string& name, const std::string& v) -> std::string {
       // A value that starts with '-' is refused, so a forgotten partition name does not swallow
       // the next option.
       if (v.empty() || v[0] == '-') return name + " needs a partition's name";
       o.partition = v;
       return "";
     }},
    {"--work-dir", "DIR", opCluster, 0, ufOptional,
     [](ProfileArgs& o, const std::string& name, const std::string& v) -> std::string {
       if (v.empty()) return name + " needs a folder";
       o.workDir = v;
       return "";
     }},
    {"--resume", nullptr, opCluster, 0, ufOptional,
     [](ProfileArgs& o, const std::string&, const std::string&) -> std::string {
       o.resume = true;
       return "";
     }},
    {"--list-formats", nullptr, opAlone, 0, ufRequired, nullptr},
};

// Exact, case-sensitive match against the table; file names give nullptr.
const TProfileOption* FindOption(const std::string& name) {
  for (const TProfileOption& option : kOptions)
    if (name == option.Name) return &option;
  return nullptr;
}

// The option that starts items of the kinds given (TWmRec::Kind bits).
const char* ItemOption(unsigned kinds) {
  // Returns the first item option, in table order, whose kind bits overlap kinds. Kinds 1 gives
  // "--watermark-text" and kinds 3 also gives "--watermark-text". No match gives "".
  for (const TProfileOption& option : kOptions)
    if (option.Place == opItem && (option.Items & kinds)) return option.Name;
  return "";
}

// The part every item needs (its place).
const TProfileOption& RequiredItemPart() {
  // In the table as shown this is --at, the only item part marked ufRequired. kOptions[0] is
  // returned when no such row exists.
  for (const TProfileOption& option : kOptions)
    if (option.Place == opItemPart && option.Form == ufRequired) return option;
  return kOptions[0];
}

// Pair forms open or close a bracket, so --from and --to print together as "[--from SEC --to
// SEC]". Hidden options come back unbracketed.
std::string UsageOf(const TProfileOption& option) {
  std::string text = option.Name;
  if (option.Value) text += std::string(" ") + option.Value;
  switch (option.Form) {
    case ufOptional: return "[" + text + "]";
    case ufRequired: return text;
    case ufPairFirst: return "[" + text;
    case ufPairSecond: return text + "]";
    case ufHidden: break;
  }
  return text;
}

// Usage lines wrapped before a given width, continued with an indent.
class TUsageLines {
 public:
  // Adds a piece after the last, on a new line at indent when it would not fit.
  void Add(const std::string& piece, size_t indent) {
    // Breaks the line when the piece, plus a space, would pass 110 columns. The indent applies
    // only at the start of a line, so a piece longer than the width still sits alone on its own
    // line.
    if (!line_.empty() && line_.size() + 1 + piece.size() > kWidth) End();
    line_ += line_.empty() ? std::string(indent, ' ') + piece : " " + piece;
  }
  void End() {
    if (!line_.empty()) text_ += line_ + "\n";
    line_.clear();
  }
  const std::string& Text() const { return text_; }

 private:
  static constexpr size_t kWidth = 110;
  std::string text_, line_;
};

}  // namespace

// Returns -1 when parsing succeeds, and otherwise the value of UsageError, which is the process
// exit code. The first bad argument stops parsing.
int ParseProfileArgs(const std::vector<std::string>& args, ProfileArgs& o) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Everything after "--" is a file, even a name that starts with '-'.
    if (a == "--") {
      o.files.insert(o.files.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    const TProfileOption* option = FindOption(a);
    // Options without a value: --list-formats only sets list, and any other runs its setter with
    // "".
    if (option && !option->Value) {
      if (option->Place == opAlone)
        o.list = true;
      else
        option->Set(o, a, "");
      continue;
    }
    // An unknown name, or a valued option given last with nothing after it, becomes a file unless
    // it starts with '-'. So a trailing "--format" is an error, and "clip.mp4" is a file.
    if (!option || i + 1 >= args.size()) {
      if (!a.empty() && a[0] == '-') return UsageError("unknown or incomplete argument '" + a + "'");
      o.files.push_back(a);
      continue;
    }
    const std::string& value = args[++i];
    // A second item before the first has its --at is refused with the same text RunProfileMode
    // uses.
    if (option->Place == opItem && !o.fx.placed) return UsageError(UnplacedItemError(o.fx));
    if (option->Place == opItemPart) {
      if (o.fx.marks.empty())
        return UsageError(a + " follows " + ItemOption(kTextItem) + " or " + ItemOption(kImageItem));
      // A Kind is tested as a bit: 0 (text) is bit 1 and 1 (picture) is bit 2. So --font after
      // --watermark-image fails with "--font follows --watermark-text".
      if (!(option->Items & 1u << Item(o).Kind)) return UsageError(a + " follows " + ItemOption(option->Items));
    }
    if (const std::string error = option->Set(o, a, value); !error.empty()) return UsageError(error);
    // A cluster cuts files into pieces itself: its tasks convert pieces or whole files.
    if (option->Place != opCluster && a != "--format" && a != "--output-dir" && a != "--progress" && a != "--jobs" &&
        a != "--segments" && a != "--segment-plan")
      o.taskArgs.insert(o.taskArgs.end(), {a, value});
  }
  // Checked after the loop, because --cluster may come after --partition, --work-dir or --resume.
  if (o.cluster.empty() && (!o.partition.empty() || !o.workDir.empty() || o.resume))
    return UsageError("--partition, --work-dir and --resume go with --cluster slurm");
  return -1;
}

// With placed false, marks.back() must exist; the text reads like "--watermark-text needs --at
// X,Y".
std::string UnplacedItemError(const EffectsArgs& fx) {
  if (fx.placed) return "";
  return std::string(ItemOption(1u << fx.marks.back().Kind)) + " needs " + UsageOf(RequiredItemPart());
}

// Builds one paragraph each, in this order: the run's options with FILE..., the cluster options,
// the picture effects, each item kind with its parts, and each stand-alone command.
std::string ProfileUsage(const std::string& program) {
  TUsageLines usage;
  usage.Add("  " + program, 0);
  for (const TProfileOption& option : kOptions)
    if (option.Place == opRun && option.Form != ufHidden) usage.Add(UsageOf(option), 6);
  usage.Add("FILE...", 6);
  usage.End();
  for (const TProfileOption& option : kOptions)
    if (option.Place == opCluster) usage.Add(UsageOf(option), 6);
  usage.End();
  for (const TProfileOption& option : kOptions)
    if (option.Place == opEffect) usage.Add(UsageOf(option), 6);
  usage.End();
  for (const TProfileOption& item : kOptions) {
    if (item.Place != opItem) continue;
    // The item's bracket stays open until "]..." is added to its last part. This gives lines like
    // "[--watermark-image PICTURE --at X,Y [--opacity 0-255] ... --to SEC]]...".
    std::vector<std::string> pieces{"[" + std::string(item.Name) + " " + item.Value};
    for (const TProfileOption& part : kOptions)
      if (part.Place == opItemPart && (part.Items & item.Items)) pieces.push_back(UsageOf(part));
    pieces.back() += "]...";
    usage.Add(pieces.front(), 6);
    for (size_t k = 1; k < pieces.size(); ++k) usage.Add(pieces[k], 8);
    usage.End();
  }
  for (const TProfileOption& option : kOptions)
    if (option.Place == opAlone) {
      usage.Add("  " + program + " " + option.Name, 0);
      usage.End();
    }
  return usage.Text();
}

// Any option from the table, or a word without a leading dash (taken as a file), starts profile
// mode. An unknown dashed word does not.
bool IsProfileModeStart(const std::string& arg) {
  return FindOption(arg) || (!arg.empty() && arg[0] != '-');
}

// The command line replaces the loaded rules field by field. Audio and subtitle choices bring
// their language lists with them, and anything not given keeps the loaded value.
TTrackRules TrackArgs::Over(TTrackRules rules) const {
  if (audio) {
    rules.Audio = *audio;
    rules.AudioLanguages = audioLanguages;
  }
  if (subtitles) {
    rules.Subs = *subtitles;
    rules.SubtitleLanguages = subtitleLanguages;
  }
  if (!burn.isEmpty()) {
    rules.BurnChoice = burn;
    // A subtitle named on the command line is burned as chosen, with BurnForced cleared.
    rules.BurnForced = false;
  }
  return rules;
}
