#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;
class QSpacerItem;

// The page that tells the user they got access to new projects of a company, explains how to
// switch projects and companies, lists what a member may do, and offers an "Okay" button.
class JoinProjectNotification : public QWidget
{
    Q_OBJECT
public:
    explicit JoinProjectNotification(QWidget* parent = nullptr);

    // Names come from the service; they are shown as plain text inside the rich-text title.
    void setProjects(const QStringList& projects, const QString& company);

signals:
    void clicked();

private:
    void setupUi();
    void retranslateUi();

    QLabel* m_label = nullptr;
    QLabel* m_labelUse = nullptr;
    QLabel* m_labelAccess = nullptr;
    QPushButton* m_buttonOk = nullptr;
    QSpacerItem* m_firstSpacer = nullptr;
    QSpacerItem* m_secondSpacer = nullptr;
};
