// The program's look: Fusion with one style sheet carrying the design's
// colours, and the small pictures drawn in code (fold signs, group icons).
#pragma once

#include <QColor>
#include <QRect>

class QApplication;
class QPainter;

inline const QColor kListBackground(246, 247, 248);
inline const QColor kSelectionFill(185, 204, 236);
inline const QColor kSelectionFrame(122, 160, 218);
inline const QColor kSelectionFillInactive(229, 236, 248);
inline const QColor kSelectionFrameInactive(152, 181, 226);
inline const QColor kOddRow(226, 230, 246);

// Fusion, the style sheet, and the program's icon.
void ApplyAppStyle(QApplication& app);
QString AppStyleSheet();

void DrawFoldSign(QPainter& p, const QRect& r, bool folded);
void DrawGroupIcon(QPainter& p, const QRect& r, int group);
