#include "recording/ContinuosRecorder.h"

ContinuosRecorder::ContinuosRecorder(QObject* parent)
    : QObject(parent)
{
}
