#include "OddVideos.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <memory>
#include <vector>

namespace tovi::test {

namespace {

enum class Kind { Encoded, Rotated, Truncated, Empty, Text, SoundOnly };

struct Recipe
{
    Recipe(const QString& label, Kind kind, const QSize& size, const QStringList& codec,
           const QStringList& turn = {}, Qt::Corner marker = Qt::TopLeftCorner, bool quarterTurn = false)
        : label(label)
        , kind(kind)
        , size(size)
        , codec(codec)
        , turn(turn)
        , marker(marker)
        , quarterTurn(quarterTurn)
    {
    }

    QString label;
    Kind kind = Kind::Encoded;
    QSize size;
    // Encoder and format arguments for the ffmpeg tool; empty: H.264 in 4:2:0.
    QStringList codec;
    // Rotated: the arguments of the copy that gives the stored pictures their display matrix,
    // and the corner the source's marker is shown in once they are turned as it says.
    QStringList turn;
    Qt::Corner marker = Qt::TopLeftCorner;
    bool quarterTurn = false; // shown with its sides swapped
};

QStringList h264(const QString& pixelFormat)
{
    return {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", pixelFormat};
}

QList<Recipe> recipes()
{
    QList<Recipe> list;
    // H.264 in 4:2:0 needs even sides; odd ones are 4:4:4.
    for (int side = 1; side <= 16; ++side)
        list.append({QStringLiteral("%1x%1").arg(side), Kind::Encoded, QSize(side, side),
                     h264(side % 2 ? "yuv444p" : "yuv420p")});
    for (const QSize& size : {QSize(120, 90), QSize(118, 88), QSize(122, 90), QSize(120, 92), QSize(124, 94),
                              QSize(128, 96), QSize(119, 89), QSize(121, 91), QSize(200, 150), QSize(7, 5)}) {
        const bool odd = size.width() % 2 || size.height() % 2;
        list.append({QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), Kind::Encoded, size,
                     h264(odd ? "yuv444p" : "yuv420p")});
    }
    list.append({"very wide 4000x2", Kind::Encoded, QSize(4000, 2), h264("yuv420p")});
    list.append({"very tall 2x4000", Kind::Encoded, QSize(2, 4000), h264("yuv420p")});
    list.append({"4K", Kind::Encoded, QSize(3840, 2160), h264("yuv420p")});
    const QSize small(120, 90);
    list.append({"4:2:2", Kind::Encoded, small, h264("yuv422p")});
    list.append({"10-bit", Kind::Encoded, small, h264("yuv420p10le")});
    list.append({"grey", Kind::Encoded, small, h264("gray")});
    list.append({"NV12", Kind::Encoded, small, h264("nv12")});
    list.append({"RGB H.264", Kind::Encoded, small,
                 {"-c:v", "libx264rgb", "-preset", "ultrafast", "-pix_fmt", "bgr0"}});
    list.append({"PNG with alpha 121x91", Kind::Encoded, QSize(121, 91), {"-c:v", "png", "-pix_fmt", "rgba"}});
    list.append({"Motion JPEG", Kind::Encoded, small, {"-c:v", "mjpeg", "-pix_fmt", "yuvj422p"}});
    list.append({"MPEG-4 part 2 7x5", Kind::Encoded, QSize(7, 5), {"-c:v", "mpeg4"}});
    list.append({"VP9", Kind::Encoded, small, {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-pix_fmt", "yuv420p"}});
    // Stored 160x90 with a marker in the top left corner; where a player shows the marker (the
    // ffmpeg tool's own turning agrees) says which way the picture was turned.
    const QSize landscape(160, 90);
    const auto turned = [&](const QString& label, const QStringList& turn, Qt::Corner marker, bool quarter) {
        list.append({label, Kind::Rotated, landscape, h264("yuv420p"), turn, marker, quarter});
    };
    turned("rotate=90 tag", {"-metadata:s:v:0", "rotate=90"}, Qt::BottomLeftCorner, true);
    turned("rotate=180 tag", {"-metadata:s:v:0", "rotate=180"}, Qt::BottomRightCorner, false);
    turned("rotate=270 tag", {"-metadata:s:v:0", "rotate=270"}, Qt::TopRightCorner, true);
    // In the pictures themselves (an orientation message of the H.264 stream), turned and mirrored.
    turned("orientation message turned and mirrored",
           {"-bsf:v", "h264_metadata=display_orientation=insert:rotate=90:flip=horizontal"}, Qt::TopLeftCorner, true);
    list.append({"cut in the middle", Kind::Truncated, small, h264("yuv420p")});
    list.append({"empty", Kind::Empty, QSize(), {}});
    list.append({"text", Kind::Text, QSize(), {}});
    list.append({"sound only", Kind::SoundOnly, QSize(), {}});
    return list;
}

// Distinct dates, one a minute from 1 January 00:00, so the gallery lists every file.
QString fileNameAt(int index)
{
    return QStringLiteral("Tovi_0101_%1%2.mp4")
        .arg(index / 60, 2, 10, QLatin1Char('0'))
        .arg(index % 60, 2, 10, QLatin1Char('0'));
}

QStringList encodeArguments(const Recipe& recipe, const QString& path)
{
    if (recipe.kind == Kind::SoundOnly)
        return {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.3", "-c:a", "aac", path};
    const QString source = recipe.kind == Kind::Rotated
        ? QStringLiteral("color=c=blue:size=%1x%2:rate=10,drawbox=x=0:y=0:w=iw/4:h=ih/3:color=red:t=fill")
              .arg(recipe.size.width())
              .arg(recipe.size.height())
        : QStringLiteral("testsrc=size=%1x%2:rate=10").arg(recipe.size.width()).arg(recipe.size.height());
    // Three frames: enough for a first picture and a player, and fast to make at any size.
    return QStringList{"-v", "error", "-y", "-f", "lavfi", "-i", source, "-frames:v", "3"} + recipe.codec
        + QStringList{path};
}

// One file's making: the ffmpeg runs it needs, one after the other.
struct Making
{
    QString path;
    Recipe recipe;
    std::unique_ptr<QProcess> process;
    int step = 0;
};

bool finishStep(Making& making, QString* error)
{
    QProcess& process = *making.process;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("ffmpeg for %1: %2").arg(making.recipe.label, QString::fromLocal8Bit(process.readAllStandardError()));
        return false;
    }
    return true;
}

} // namespace

QList<OddVideo> oddVideos()
{
    QList<OddVideo> table;
    const QList<Recipe> list = recipes();
    for (int i = 0; i < list.size(); ++i) {
        const Recipe& recipe = list.at(i);
        const bool picture = recipe.kind == Kind::Encoded || recipe.kind == Kind::Rotated;
        OddVideo video;
        video.label = recipe.label;
        video.fileName = fileNameAt(i);
        video.size = picture ? recipe.size : QSize();
        video.mayDecode = recipe.kind == Kind::Truncated;
        if (recipe.kind == Kind::Rotated) {
            if (recipe.quarterTurn)
                video.size.transpose();
            video.marked = true;
            video.marker = recipe.marker;
        }
        table.append(video);
    }
    return table;
}

bool makeOddVideos(const QString& folder, QString* error)
{
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot make %1").arg(folder);
        return false;
    }
    const QList<Recipe> list = recipes();
    std::vector<Making> encodings;
    for (int i = 0; i < list.size(); ++i) {
        const Recipe& recipe = list.at(i);
        const QString path = QDir(folder).filePath(fileNameAt(i));
        if (recipe.kind == Kind::Empty || recipe.kind == Kind::Text) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                if (error)
                    *error = QStringLiteral("cannot write %1").arg(path);
                return false;
            }
            if (recipe.kind == Kind::Text)
                file.write("This is not a video, only a note named like one.\n");
            continue;
        }
        encodings.push_back({path, recipe, nullptr, 0});
    }
    // A few at a time: each run is mostly the tool's start.
    constexpr size_t kAtOnce = 4;
    for (size_t first = 0; first < encodings.size(); first += kAtOnce) {
        const size_t end = std::min(encodings.size(), first + kAtOnce);
        for (size_t i = first; i < end; ++i) {
            Making& making = encodings[i];
            // The rotated and the cut files are made from an ordinary one first.
            const bool derived = making.recipe.kind == Kind::Rotated || making.recipe.kind == Kind::Truncated;
            making.process = std::make_unique<QProcess>();
            making.process->start(QStringLiteral("ffmpeg"),
                                  encodeArguments(making.recipe, derived ? making.path + ".plain.mp4" : making.path));
        }
        for (size_t i = first; i < end; ++i) {
            Making& making = encodings[i];
            if (!finishStep(making, error))
                return false;
            const QString plain = making.path + ".plain.mp4";
            if (making.recipe.kind == Kind::Rotated) {
                // A display matrix says how to turn them; the stored pictures stay as they are.
                making.process->start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y", "-i", plain, "-c", "copy"}
                                                                     + making.recipe.turn + QStringList{making.path});
                if (!finishStep(making, error))
                    return false;
                QFile::remove(plain);
            } else if (making.recipe.kind == Kind::Truncated) {
                QFile whole(plain);
                QFile cut(making.path);
                if (!whole.open(QIODevice::ReadOnly) || !cut.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                    if (error)
                        *error = QStringLiteral("cannot cut %1").arg(plain);
                    return false;
                }
                cut.write(whole.read(whole.size() / 2));
                cut.close();
                whole.close();
                QFile::remove(plain);
            }
        }
    }
    return true;
}

} // namespace tovi::test
