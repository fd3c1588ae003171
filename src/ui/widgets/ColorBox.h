// A colour box: the sixteen standard colours with their swatches, a colour
// chosen earlier that is none of them, and "Custom…", which asks for any
// colour.
#pragma once

#include <functional>

#include <QColor>
#include <QComboBox>

class TColorBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TColorBox(QWidget* parent = nullptr);

  QColor Color() const;
  // Shows color without telling ColorChanged; a colour that is not standard
  // gets an entry of its own.
  void SetColor(const QColor& color);

  // Asks for a colour (the "Custom…" entry); replaceable in tests.
  std::function<QColor(const QColor& current, QWidget* parent)> AskColor;

 signals:
  // The user chose a colour.
  void ColorChanged(const QColor& color);

 private:
  void Activated(int index);
  int CustomIndex() const { return count() - 1; }
  void SetOwnEntry(const QColor& color);

  int ownIndex_ = -1;  // the entry of a colour that is not standard
  int last_ = 0;       // the entry shown before "Custom…" was picked
};
