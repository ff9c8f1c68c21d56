#pragma once

#include <QDialog>

class QLabel;

// A message with a close button. GUI thread only.
class InfoDialog : public QDialog
{
    Q_OBJECT
public:
    explicit InfoDialog(QWidget* parent = nullptr);

    void setText(const QString& text);

private:
    QLabel* m_message = nullptr;
};
