#include "gallery/VideoFileSaver.h"

#include "api/LogMasking.h"
#include "core/Globals.h"
#include "core/WholeFile.h"

#include <QDebug>
#include <QFileInfo>
#include <QMessageBox>
#include <QNetworkReply>
#include <QNetworkRequest>

VideoFileSaver::VideoFileSaver(const QUrl& source, const QString& target)
    : m_source(source)
    , m_file(target)
{
}

bool VideoFileSaver::start()
{
    if (!m_file.open(QIODevice::WriteOnly)) {
        fail(tr("Unable to open file"), m_file.errorString());
        return false;
    }
    QNetworkRequest request(m_source);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_reply = m_network.get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &VideoFileSaver::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &VideoFileSaver::onFinished);
    return true;
}

void VideoFileSaver::onReadyRead()
{
    if (m_failed)
        return;
    const QByteArray chunk = m_reply->readAll();
    if (m_file.write(chunk) != chunk.size()) {
        m_failed = true;
        m_reply->abort();
        fail(tr("Unable to save video"), m_file.errorString());
        return;
    }
    m_written += chunk.size();
}

void VideoFileSaver::onFinished()
{
    m_reply->deleteLater();
    if (m_failed)
        return;
    onReadyRead();
    if (m_failed)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_reply->error() != QNetworkReply::NoError || (status != 0 && status != 200)) {
        m_failed = true;
        // Qt's text names the address, token included.
        fail(tr("Unable to save video"), maskSecrets(m_reply->errorString()));
        return;
    }
    QString error;
    if (!WholeFile::commit(m_file, &error)) {
        m_failed = true;
        fail(tr("Unable to save video"), error);
        return;
    }
    Globals::instance().setLastFolder(QUrl::fromLocalFile(QFileInfo(m_file.fileName()).absolutePath()));
    emit done(true, QString());
    deleteLater();
}

void VideoFileSaver::fail(const QString& title, const QString& text)
{
    m_file.cancelWriting();
    qWarning().noquote() << "VideoFileSaver:" << QFileInfo(m_file.fileName()).fileName() << text;
    emit done(false, text);
    deleteLater();
    QMessageBox::warning(nullptr, title, text, QMessageBox::Ok);
}

#include "moc_VideoFileSaver.cpp"
