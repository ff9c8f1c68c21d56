#include "kits/MediaTracks.h"

#include "kits/MediaSignature.h"

#include <QFile>

extern "C" {
#include <libavformat/avformat.h>
}

namespace MediaTracks {

bool hasNoSound(const QString& localFile)
{
    if (MediaSignature::containerOf(MediaSignature::headOf(localFile)) != MediaSignature::Container::Mp4)
        return false;
    // The MP4 demuxer alone, reading this file alone: it lists the tracks from the file's index
    // without decoding anything, and follows no reference the file makes.
    const AVInputFormat* mp4 = av_find_input_format("mov");
    if (!mp4)
        return false;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "enable_drefs", "0", 0);
    AVFormatContext* format = nullptr;
    const int opened = avformat_open_input(&format, QFile::encodeName(localFile).constData(), mp4, &options);
    av_dict_free(&options);
    if (opened < 0)
        return false;
    bool video = false;
    bool sound = false;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVMediaType type = format->streams[i]->codecpar->codec_type;
        video = video || type == AVMEDIA_TYPE_VIDEO;
        sound = sound || type == AVMEDIA_TYPE_AUDIO;
    }
    avformat_close_input(&format);
    return video && !sound;
}

} // namespace MediaTracks
