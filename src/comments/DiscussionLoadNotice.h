#pragma once

#include <QFrame>

class BaseAPI;
class QLabel;
class QPushButton;

// What the discussion shows while it is not there: that it is loading, or that it could not be
// loaded, why in plain words (the service cannot be reached, did not answer in time, answered
// with an error, quoting its message when it gave one, or gave an answer that cannot be read),
// and a "Try again" button. An unreadable answer is a failure of its own, never an empty
// discussion. It floats over the discussion list, where its owner places it, and says so while
// the next try runs. GUI thread only.
class DiscussionLoadNotice : public QFrame
{
    Q_OBJECT
public:
    explicit DiscussionLoadNotice(QWidget* parent = nullptr);

    // The discussion is asked for and not there yet.
    void showLoading();
    // The failure of the last request of `api`, said and shown.
    void showFailure(const BaseAPI& api);
    // A failure the request itself does not tell (an answer refused), said and shown.
    void showFailure(const QString& reason);
    // A new try runs.
    void showRetrying();
    // Why a request failed, in words the user reads.
    static QString reasonOf(const BaseAPI& api);

    // Takes `width` and the height its words need at that width.
    void fitWidth(int width);

    QString reason() const;
    QPushButton* retryButton() const { return m_retry; }

signals:
    void retryRequested();

private:
    QLabel* m_title;
    QLabel* m_reason;
    QPushButton* m_retry;
};
