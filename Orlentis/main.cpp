// Entry point of the application.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Orlentis");
    QApplication::setApplicationName("Orlentis");
    QMainWindow window;
    window.setWindowTitle("Orlentis");
    window.setMinimumSize(900, 600);
    window.show();
    return app.exec();
}
