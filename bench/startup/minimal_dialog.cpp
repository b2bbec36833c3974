// The yardstick for Veltrane's start-up: the least a Qt 6 Widgets program
// does to show a window of the main window's size, an empty dialog.
#include <QApplication>
#include <QDialog>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Minimal"));
    dialog.setFixedSize(662, 225);
    dialog.show();
    return QApplication::exec();
}
