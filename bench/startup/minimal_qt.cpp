// The yardstick: the smallest Qt Widgets program that maps a window.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("morvik-minimal"));
  window.resize(686, 80);
  window.show();
  return app.exec();
}
