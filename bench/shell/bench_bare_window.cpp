// The anchor of bench_startup: a bare Qt window in a program that links Qt Widgets alone, as a
// minimal Qt program would, so the ratio counts everything the real program adds.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("tovi-bench-bare-window"));
    window.resize(400, 300);
    window.show();
    return app.exec();
}
