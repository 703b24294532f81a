#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Trusvik-Quendal Updater"));
    window.show();
    return app.exec();
}
