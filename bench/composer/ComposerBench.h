#pragma once

#include "BenchFigures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <vector>

// What the composer's benchmarks share: a paragraph of text, a key to painted.
namespace composerbench {

inline QString paragraphText(int length)
{
    QString text;
    while (text.size() < length)
        text += QStringLiteral("The quick brown fox jumps over the lazy dog. ");
    return text.left(length);
}

// Milliseconds from one key press to the window painted again.
inline double keyToPaint(QWidget* window, QWidget* target)
{
    QElapsedTimer timer;
    timer.start();
    QTest::keyClick(target, Qt::Key_A);
    window->repaint();
    QCoreApplication::processEvents();
    return timer.nsecsElapsed() / 1e6;
}

} // namespace composerbench
