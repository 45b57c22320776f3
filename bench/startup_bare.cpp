// SPDX-License-Identifier: MIT
// The yardstick of the start-up benchmark: a Qt Widgets program showing one empty window.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("bare"));
    w.show();
    return QApplication::exec();
}
