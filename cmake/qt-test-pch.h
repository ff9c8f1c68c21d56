// The shared headers plus Qt Test, for test and benchmark programs.
#include "qt-pch.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
