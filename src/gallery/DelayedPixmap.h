#pragma once

#include <QObject>
#include <QPixmap>

// Holds a picture that arrives later (a download's result) for whoever asks afterwards.
// GUI thread only.
class DelayedPixmap : public QObject
{
    Q_OBJECT
public:
    explicit DelayedPixmap(QObject* parent = nullptr) : QObject(parent) {}

    QPixmap pixmap() const { return m_pixmap; }

public slots:
    void setPixmap(const QPixmap& pixmap) { m_pixmap = pixmap; }

private:
    QPixmap m_pixmap;
};
