#include "capture_frame/CaptureFrame.h"

CaptureFrame::CaptureFrame(QWidget* parent)
    : QWidget(parent)
{
}
