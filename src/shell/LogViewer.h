#pragma once

#include <QWidget>

class QPlainTextEdit;

// A window showing one log file, opened scrolled to its newest line. Top level, deletes itself
// when closed; any number may be open. GUI thread only.
class LogViewer : public QWidget
{
    Q_OBJECT
public:
    // The file's text (UTF-8, up to its first NUL byte; of the updater's log only the last
    // part); null when the file cannot be read or is empty.
    static LogViewer* open(const QString& path, const QString& title, const QWidget* near);

    QPlainTextEdit* view() const { return m_view; }

private:
    LogViewer(const QString& title, const QString& text);

    QPlainTextEdit* m_view;
};
