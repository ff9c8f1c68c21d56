#include "comments/ComposerPlace.h"

#include "comments/CommentEditor.h"
#include "core/Globals.h"

namespace {
BaseEditor* editor()
{
    return Globals::instance().commentEditor();
}
} // namespace

QWidget* ComposerPlace::widget() const
{
    return editor();
}

bool ComposerPlace::isReplyMode() const
{
    BaseEditor* e = editor();
    return e && e->isReplyMode();
}

bool ComposerPlace::isAtBottom() const
{
    BaseEditor* e = editor();
    return !e || e->isAtBottom();
}

int ComposerPlace::replyRow() const
{
    BaseEditor* e = editor();
    return e ? e->replyRow() : -1;
}

void ComposerPlace::setReplyRow(int row)
{
    if (BaseEditor* e = editor())
        e->setReplyRow(row);
}

QString ComposerPlace::typingText() const
{
    BaseEditor* e = editor();
    return e ? e->typingText() : QString();
}

int ComposerPlace::frameHeight() const
{
    // The white card runs behind the composer's frame, not behind the chips row under it.
    CommentEditor* e = Globals::instance().commentEditor();
    return e ? e->frameHeight() : 0;
}

ComposerPlace* ComposerPlace::standard()
{
    static ComposerPlace place;
    return &place;
}
