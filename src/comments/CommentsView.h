#pragma once

#include <QListView>

// The discussion list widget. For now a stand-in with the calls the main form makes.
class CommentsView : public QListView
{
    Q_OBJECT
public:
    using QListView::QListView;

    void clearTextSelection() {}
};
