#include <QApplication>
#include <QMainWindow>

#include "platform/QtMainQueue.h"
#include "platform/Startup.h"

int main(int argc, char* argv[]) {
    skerro::prepareProcess();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Skerro Duvane");
    skerro::installQtMainQueue();

    QMainWindow window;
    window.setWindowTitle("Skerro Duvane");
    window.resize(1100, 700);
    window.show();
    return QApplication::exec();
}
