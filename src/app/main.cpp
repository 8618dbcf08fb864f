#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tivano");
    QMainWindow window;
    window.setWindowTitle("Tivano for Kelvaro Q40");
    window.resize(1024, 700);
    window.show();
    return QApplication::exec();
}
