#include "kits/MediaTracks.h"

#include "kits/MediaSignature.h"

#include <QFile>

extern "C" {
#include <libavformat/avformat.h>
}

namespace MediaTracks {

namespace {

struct Tracks
{
    bool video = false;
    bool sound = false;
};

// The tracks an MP4 or QuickTime file's container lists; none for anything else.
Tracks tracksOf(const QString& localFile)
{
    if (MediaSignature::containerOf(MediaSignature::headOf(localFile)) != MediaSignature::Container::Mp4)
        return {};
    // The MP4 demuxer alone, reading this file alone: it lists the tracks from the file's index
    // without decoding anything, and follows no reference the file makes.
    const AVInputFormat* mp4 = av_find_input_format("mov");
    if (!mp4)
        return {};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "enable_drefs", "0", 0);
    AVFormatContext* format = nullptr;
    const int opened = avformat_open_input(&format, QFile::encodeName(localFile).constData(), mp4, &options);
    av_dict_free(&options);
    if (opened < 0)
        return {};
    Tracks tracks;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVMediaType type = format->streams[i]->codecpar->codec_type;
        tracks.video = tracks.video || type == AVMEDIA_TYPE_VIDEO;
        tracks.sound = tracks.sound || type == AVMEDIA_TYPE_AUDIO;
    }
    avformat_close_input(&format);
    return tracks;
}

} // namespace

bool hasNoSound(const QString& localFile)
{
    const Tracks tracks = tracksOf(localFile);
    return tracks.video && !tracks.sound;
}

bool hasPicture(const QString& localFile)
{
    return tracksOf(localFile).video;
}

} // namespace MediaTracks
