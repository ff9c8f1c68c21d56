#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// One recording in the recording folder, dated by its file name.
struct LocalVideo
{
    QDateTime date; // invalid when the name gives no date
    QString path;   // absolute
};

// The recordings of a folder as the gallery lists them. Names carry no year: "Tovi_DDMM_HHmm"
// with an optional "_N" counter (read as seconds) for manual recordings, and
// "contiuous_DDMM_HHmm_ss" for the continuous recorder. The year is the current one, or the one
// before when that would put the recording in the future (a December file seen in January).
// Every file is listed, also when two names give the same date. GUI thread or any; no state.
namespace LocalVideoFiles {

// The date a file name gives, read against `now`; invalid when the pieces make no date. *listed
// is false for a name without "_", which is not listed at all.
QDateTime dateFromFileName(const QString& fileName, const QDateTime& now, bool* listed);

// The "*.mp4" files of `folder`, oldest first; equal dates in file-name order; invalid dates
// before every valid one. A missing or unreadable folder gives none.
QList<LocalVideo> list(const QString& folder, const QDateTime& now = QDateTime::currentDateTime());

} // namespace LocalVideoFiles
