#include "kits/MediaSignature.h"

#include <QFile>

namespace MediaSignature {

Container containerOf(const QByteArray& head)
{
    if (head.size() < kHeadBytes)
        return Container::Unknown;
    const QByteArray box = head.mid(4, 4);
    if (box == "ftyp")
        return Container::Mp4;
    // Old QuickTime files begin with any of these top-level atoms.
    const quint32 size = (quint32(uchar(head[0])) << 24) | (quint32(uchar(head[1])) << 16)
                         | (quint32(uchar(head[2])) << 8) | quint32(uchar(head[3]));
    if ((box == "moov" || box == "mdat" || box == "wide" || box == "free" || box == "skip" || box == "pnot")
        && (size == 0 || size == 1 || size >= 8))
        return Container::Mp4;
    if (head.startsWith("OggS"))
        return Container::Ogg;
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WAVE")
        return Container::Wav;
    if (head.startsWith("fLaC"))
        return Container::Flac;
    if (head.startsWith("ID3") || (uchar(head[0]) == 0xff && (uchar(head[1]) & 0xe0) == 0xe0))
        return Container::Mp3;
    return Container::Unknown;
}

QByteArray headOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(kHeadBytes);
}

} // namespace MediaSignature
