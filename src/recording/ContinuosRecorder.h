#pragma once

#include <QObject>

// The continuous screen recorder with its replay buffer; built on demand and released through
// the registry.
class ContinuosRecorder : public QObject
{
    Q_OBJECT
public:
    explicit ContinuosRecorder(QObject* parent = nullptr);
};
