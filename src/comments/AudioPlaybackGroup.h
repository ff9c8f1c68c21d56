#pragma once

#include <QObject>

// The voice messages that take turns: when one starts or resumes, the others of its group that
// are playing pause (a message never pauses another showing the same file). The discussion's
// labels share the process-wide group unless given another. GUI thread only.
class AudioPlaybackGroup : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Created on first use as a child of the application object.
    static AudioPlaybackGroup* shared();

signals:
    void started(int fileId);
};
