#pragma once

#include <QString>

class QWidget;

// What the discussion's rows need of the floating composer: where it is, whether it replies
// under a row, its frame height and the typing notice of other users. The default reads the
// registered comment composer (Globals::commentEditor); tests give their own state.
class ComposerPlace
{
public:
    virtual ~ComposerPlace() = default;

    virtual QWidget* widget() const;
    virtual bool isReplyMode() const;
    virtual bool isAtBottom() const;
    virtual int replyRow() const;
    // The row a reply would go under, told while the user hovers a row.
    virtual void setReplyRow(int row);
    // Another user's "is typing" notice; empty when none.
    virtual QString typingText() const;
    // The height of the composer's frame inside the last card.
    virtual int frameHeight() const;

    // The process's default place.
    static ComposerPlace* standard();
};
