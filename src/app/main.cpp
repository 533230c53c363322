#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillora"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quillora"));
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
