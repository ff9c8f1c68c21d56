#pragma once

#include <QLabel>

// The ticket's tag chip in the discussion header. For now a stand-in with the calls the main
// form makes.
class TagLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

    void showArrow() {}
    void hideGlyphs() {}

signals:
    void mouseLeaved();
};
