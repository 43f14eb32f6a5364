#include "platform/forms/shellapi.h"

#include <QDesktopServices>
#include <QUrl>

namespace morvik {

bool OpenURL(const std::string& url) {
  const QUrl u(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::StrictMode);
  if (!u.isValid() || u.host().isEmpty()) return false;
  const QString scheme = u.scheme().toLower();
  // Only web pages: a link text that names a file or a program must never start it.
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
  return QDesktopServices::openUrl(u);
}

}  // namespace morvik
