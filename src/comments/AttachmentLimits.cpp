#include "comments/AttachmentLimits.h"

#include "platform/UserFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSize>

namespace {

QString limitsText(const char* text)
{
    return QCoreApplication::translate("AttachmentLimits", text);
}

} // namespace

namespace AttachmentLimits {

QString reason(const QString& path)
{
    const UserFile::Check check = UserFile::check(path);
    if (!check.ok)
        return check.reason;
    if (check.size > kMaxFileSize)
        return limitsText("it is over 300 MB, the largest file that can be attached");
    return {};
}

QString refusal(const QString& path)
{
    const QString why = reason(path);
    return why.isEmpty() ? QString() : limitsText("%1 cannot be attached: %2.").arg(QFileInfo(path).fileName(), why);
}

QString pictureRefusal(const QString& name, const QSize& size)
{
    if (size.isEmpty())
        return limitsText("%1 cannot be attached: the picture cannot be read.").arg(name);
    if (qint64(size.width()) * size.height() > kMaxPicturePixels)
        return limitsText("%1 is too big: pictures up to %2 million pixels can be attached (this one is %3 × %4).")
            .arg(name)
            .arg(kMaxPicturePixels / 1000000)
            .arg(size.width())
            .arg(size.height());
    return {};
}

QString textRefusal()
{
    return limitsText("The text is too long: a comment holds up to %1 characters.").arg(kMaxTextLength);
}

} // namespace AttachmentLimits
