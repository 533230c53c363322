// The start-up benchmark's yardstick: a bare Qt Widgets main window of the program's size in a
// process that also loads QtPdf, shown as soon as the event loop runs.

#include <QApplication>
#include <QMainWindow>
#include <QPdfDocument>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QPdfDocument document;
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.resize(1200, 800);
    window.show();
    return application.exec();
}
