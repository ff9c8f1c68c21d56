#pragma once

#include "widgets/LineEditWithFocusSelection.h"

#include <QWidget>

class QPushButton;

// The small window that hands the user a share link: the link in a read-only field, "Open" and
// "Copy". Both also answer the global keys Ctrl+C and Ctrl+V while the window is shown. Only web
// links (http, https) are opened. Hiding never deletes it; its creators set WA_DeleteOnClose, so
// closing the window does. GUI thread only.
class LinkPreview : public QWidget
{
    Q_OBJECT
public:
    explicit LinkPreview(QWidget* parent = nullptr);

    // Shows the link and fixes the window's size to it: as wide as the text plus a margin, no
    // upper bound.
    void setLink(const QString& link);
    QString link() const { return m_link; }
    QPushButton* openButton() const { return m_openButton; }
    QPushButton* copyButton() const { return m_copyButton; }
    LineEditWithFocusSelection* lineEdit() { return &m_lineEdit; }
    // Places the window by `area` (global coordinates, the picture the link is for): centred
    // under it, or over it where the screen has no room below, and kept on that screen.
    void placeBy(const QRect& area);

public slots:
    void showWindow();
    void copyLinkToBuffer();
    void openLinkInBrowser();

signals:
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void onGlobalKey(const QString& keys);

    QString m_link;
    QPushButton* m_openButton = nullptr;
    QPushButton* m_copyButton = nullptr;
    LineEditWithFocusSelection m_lineEdit;
};
