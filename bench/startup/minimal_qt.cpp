// The yardstick: the smallest Qt Widgets program that maps a window showing one line of text.
// Any window with text pays for the fonts, so a bare QWidget would flatter it.
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("morvik-minimal"));
  window.resize(686, 80);
  QLabel label(QStringLiteral("Brelvane par Velmarin Software"), &window);
  label.move(10, 10);
  window.show();
  return app.exec();
}
