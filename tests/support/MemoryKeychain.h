#pragma once

#include "core/AccessToken.h"

// A keychain in memory, so token tests never touch the desktop's real one. `available` false
// plays a desktop without a keychain.
class MemoryKeychain : public TokenKeychain
{
public:
    bool available = true;
    bool holds = false;
    QString stored;

    Result read(QString* token) override
    {
        if (!available)
            return Result::Unavailable;
        if (!holds)
            return Result::NotFound;
        *token = stored;
        return Result::Ok;
    }
    Result write(const QString& token) override
    {
        if (!available)
            return Result::Unavailable;
        holds = true;
        stored = token;
        return Result::Ok;
    }
    Result remove() override
    {
        if (!available)
            return Result::Unavailable;
        holds = false;
        stored.clear();
        return Result::Ok;
    }
};
