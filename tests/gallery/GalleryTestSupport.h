#pragma once

#include <QAbstractButton>
#include <QLineEdit>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace tovi::test {

// Answers the modal dialogs the code under test opens (they run their own event loop): the next
// file dialog gets `path` (empty: cancelled), and each message box is noted and closed with its
// first button. Lives until destroyed; polls every 20 ms.
class DialogAnswerer : public QObject
{
public:
    explicit DialogAnswerer(const QString& path = {})
        : m_path(path)
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    void setPath(const QString& path)
    {
        m_path = path;
        m_fileDialogs = 0;
    }
    int fileDialogs() const { return m_fileDialogs; }
    QString lastFileDialogTitle() const { return m_fileDialogTitle; }
    QString lastFileDialogStart() const { return m_fileDialogStart; }
    QStringList boxTitles() const { return m_boxTitles; }
    QStringList boxTexts() const { return m_boxTexts; }

private:
    void poll()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible())
                continue;
            if (auto* dialog = qobject_cast<QFileDialog*>(widget)) {
                ++m_fileDialogs;
                m_fileDialogTitle = dialog->windowTitle();
                const QStringList selected = dialog->selectedFiles();
                m_fileDialogStart = selected.isEmpty() ? QString() : selected.first();
                if (m_path.isEmpty()) {
                    dialog->reject();
                } else {
                    // Typed as a user would: a start that names a folder leaves selectFile's
                    // choice unseen by accept, which then only opens that folder.
                    dialog->setOption(QFileDialog::DontConfirmOverwrite);
                    if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                        edit->setText(QFileInfo(m_path).absoluteFilePath());
                    else
                        dialog->selectFile(m_path);
                    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                }
                return;
            }
            if (auto* box = qobject_cast<QMessageBox*>(widget)) {
                m_boxTitles << box->windowTitle();
                m_boxTexts << box->text();
                const QList<QAbstractButton*> buttons = box->buttons();
                if (!buttons.isEmpty())
                    buttons.first()->click();
                else
                    box->close();
                return;
            }
        }
    }

    QTimer m_timer;
    QString m_path;
    int m_fileDialogs = 0;
    QString m_fileDialogTitle;
    QString m_fileDialogStart;
    QStringList m_boxTitles;
    QStringList m_boxTexts;
};

// Every message of the run, for checks that nothing secret reached the log.
class LogCapture
{
public:
    LogCapture() { s_active = this; m_previous = qInstallMessageHandler(&LogCapture::handle); }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_active = nullptr;
    }
    QStringList lines() const { return m_lines; }
    bool contains(const QString& text) const
    {
        for (const QString& line : m_lines) {
            if (line.contains(text))
                return true;
        }
        return false;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (s_active) {
            s_active->m_lines << message;
            if (s_active->m_previous && type != QtDebugMsg)
                s_active->m_previous(type, context, message);
        }
    }

    inline static LogCapture* s_active = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};

} // namespace tovi::test
