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
    BaseEditor* e = editor();
    return e ? e->height() : 0;
}

ComposerPlace* ComposerPlace::standard()
{
    static ComposerPlace place;
    return &place;
}
