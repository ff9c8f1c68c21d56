#include "kits/PlaybackBackend.h"

#include "moc_PlaybackBackend.cpp"
