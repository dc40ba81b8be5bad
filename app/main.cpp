// Entry point of the application.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Folivant"));
    QLabel window(QStringLiteral("Folivant"));
    window.setWindowTitle(QStringLiteral("Folivant"));
    window.resize(1024, 768);
    window.setAlignment(Qt::AlignCenter);
    window.show();
    return app.exec();
}
