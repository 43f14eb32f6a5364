// Stands in for the desktop's browser while it lives: every http or https link that the
// program hands to the desktop is recorded instead of opened.
#pragma once

#include <QObject>
#include <QUrl>

#include <string>
#include <vector>

namespace morvik::testing {

class TUrlRecorder : public QObject {
  Q_OBJECT
 public:
  TUrlRecorder();
  ~TUrlRecorder() override;
  const std::vector<std::string>& Urls() const { return urls_; }

 public slots:
  void Open(const QUrl& url);

 private:
  std::vector<std::string> urls_;
};

}  // namespace morvik::testing
