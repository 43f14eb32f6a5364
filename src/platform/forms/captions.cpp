// Captions and hints as the widgets show them.
#include "platform/forms/forms_p.h"

#include <string>

#include <QTextDocument>

namespace morvik::forms_detail {

// A single '&' is dropped and "&&" gives one '&': "&File" becomes "File", "Save && Exit" becomes
// "Save & Exit", and a trailing '&' disappears.
std::string StripAccel(const std::string& caption) {
  std::string out;
  out.reserve(caption.size());
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += caption[i];
  }
  return out;
}

// "Open|Opens a file" gives "Open"; a hint with no '|' is returned whole.
std::string ShortHint(const std::string& hint) {
  const size_t bar = hint.find('|');
  return bar == std::string::npos ? hint : hint.substr(0, bar);
}

// Text that Qt would take for rich text is escaped and wrapped in a pre-formatted paragraph, so it
// shows as typed, spaces and line breaks kept.
QString ToolTipOf(const std::string& hint) {
  const QString text = Q(ShortHint(hint));
  if (!Qt::mightBeRichText(text)) return text;
  return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
         QStringLiteral("</p>");
}

}  // namespace morvik::forms_detail
