/*
 * Builds the about dialog: the product name and version in a bold label 1.2 times the normal size,
 * a wrapped, mouse-selectable line with the versions of the media libraries, and an Ok button that
 * accepts. LoadedLibraryVersions is static, so it can be called without a dialog, and it asks only
 * those libraries whose version function pointer is set.
 */
#include "ui/dialogs/AboutBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "jobs/settings/GlobalObject.h"
#include "media/loader/FFmpegLibs.h"
#include "media/loader/FFmpegLoader.h"

namespace {

// Unpacks a version number with the major part above bit 16, the minor part in bits 8 to 15 and
// the micro part in bits 0 to 7; for example 0x3B2564 gives "59.37.100".
QString VersionOf(unsigned v) { return QString("%1.%2.%3").arg(v >> 16).arg((v >> 8) & 0xff).arg(v & 0xff); }

}  // namespace

QString TfrmAbout::LoadedLibraryVersions() {
  QStringList parts;
  auto add = [&](const char* name, unsigned (*version)()) {
    // A null function pointer leaves that library out of the list instead of calling through it.
    if (version) parts << QString("%1 %2").arg(name, VersionOf(version()));
  };
  add("avcodec", lavc.avcodec_version);
  add("avformat", lavf.avformat_version);
  add("avfilter", lavfi.avfilter_version);
  add("avutil", lavu.avutil_version);
  add("swscale", sws.swscale_version);
  add("swresample", swr.swresample_version);
  add("avdevice", lavd.avdevice_version);
  if (sdl.SDL_GetVersion) {
    SDL_version v{};
    sdl.SDL_GetVersion(&v);
    parts << QString("SDL %1.%2.%3").arg(v.major).arg(v.minor).arg(v.patch);
  }
  // With no library listed, one translatable line replaces the comma-joined list.
  return parts.isEmpty() ? QObject::tr("Media libraries: not loaded") : parts.join(", ");
}

TfrmAbout::TfrmAbout(const TGlobalObject& global, QWidget* parent) : QDialog(parent) {
  setObjectName("frmAbout");
  setWindowTitle(tr("About"));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* icon = new QLabel(this);
  icon->setPixmap(windowIcon().pixmap(64, 64));
  top->addWidget(icon, 0, Qt::AlignTop);
  auto* text = new QVBoxLayout;
  auto* lblAppNameVer = new QLabel(global.ProductName() + global.VersionText(), this);
  lblAppNameVer->setObjectName("lblAppNameVer");
  QFont bold = lblAppNameVer->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  lblAppNameVer->setFont(bold);
  text->addWidget(lblAppNameVer);
  auto* libraries = new QLabel(LoadedLibraryVersions(), this);
  libraries->setObjectName("lblLibraries");
  libraries->setWordWrap(true);
  libraries->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text->addWidget(libraries);
  text->addStretch(1);
  top->addLayout(text, 1);
  layout->addLayout(top, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* btn1 = new QPushButton(tr("&Ok"), this);
  btn1->setObjectName("btn1");
  btn1->setDefault(true);
  buttons->addWidget(btn1);
  layout->addLayout(buttons);
  connect(btn1, &QPushButton::clicked, this, &QDialog::accept);
  resize(380, 187);
}
