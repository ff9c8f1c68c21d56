#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// The page that tells the user, before the first start of the work timer, that screenshots are
// taken while it runs, and asks for consent. It only reports the choice: storing the consent and
// starting the timer belong to the main window. Every click reports again; the form never hides or
// changes itself. GUI thread only.
class ScreenshotAgreementForm : public QWidget
{
    Q_OBJECT
public:
    explicit ScreenshotAgreementForm(QWidget* parent = nullptr);

signals:
    void agree();
    void noAgree();

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_agreeButton_clicked();
    void on_noAgreeButton_clicked();

private:
    void retranslateUi();

    QLabel* m_label = nullptr;
    QPushButton* m_noAgreeButton = nullptr;
    QPushButton* m_agreeButton = nullptr;
};
