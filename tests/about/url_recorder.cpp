/*
 * Registers the object as Qt's handler for http and https links while it lives, removes both on
 * destruction, and appends each URL given to Open as text.
 */
#include "url_recorder.h"

#include <QDesktopServices>

namespace morvik::testing {

TUrlRecorder::TUrlRecorder() {
  QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "Open");
  QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "Open");
}

TUrlRecorder::~TUrlRecorder() {
  QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void TUrlRecorder::Open(const QUrl& url) {
  urls_.push_back(url.toString().toStdString());
}

}  // namespace morvik::testing
