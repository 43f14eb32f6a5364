// The yardstick: the smallest Qt Widgets program that maps a top-level window.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget w;
  w.setWindowTitle("minimal-window");
  w.resize(678, 53);
  w.show();
  return app.exec();
}
