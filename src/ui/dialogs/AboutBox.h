// The about box: the product's name and version, and the versions of the
// media libraries in use.
#pragma once

#include <QDialog>

class TGlobalObject;

class TfrmAbout : public QDialog {
  Q_OBJECT
 public:
  TfrmAbout(const TGlobalObject& global, QWidget* parent = nullptr);
  // "avcodec 59.37.100, …" of the libraries loaded now; "not loaded" when none.
  static QString LoadedLibraryVersions();
};
