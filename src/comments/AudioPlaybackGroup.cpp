#include "comments/AudioPlaybackGroup.h"

#include <QCoreApplication>
#include <QPointer>

AudioPlaybackGroup* AudioPlaybackGroup::shared()
{
    static QPointer<AudioPlaybackGroup> group;
    if (!group)
        group = new AudioPlaybackGroup(QCoreApplication::instance());
    return group;
}

#include "moc_AudioPlaybackGroup.cpp"
