#pragma once

#include <QByteArray>
#include <QVariant>
#include <QtGlobal>

// The program's own codec for stored values: a byte-wise XOR with a keystream of a seeded
// Mersenne Twister (QRandomGenerator over a one-word seed buffer, top eight bits of each output).
// It hides values from a casual look; it is no encryption. Every store keeps its own seed, and the
// keystream must never change, or what users have stored becomes unreadable.
// All functions are thread-safe (the per-user cache scrambles pictures on its worker thread).

// Which store a seed belongs to.
enum class ScrambleStore {
    Token,
    RuntimeDatabase,
    UserCache,
    ActionQueue,
};

// The seed of a store: the setting "Storage/<store>Seed" (see Scrambler.cpp), or the built-in
// value when the setting is absent or not a 32-bit number.
quint32 scrambleSeed(ScrambleStore store);

// XORs every byte with one keystream byte; its own inverse.
QByteArray scrambleBytes(const QByteArray& bytes, quint32 seed);

// The value serialised with QDataStream (default version, type id and value), then scrambled.
// The result holds a QByteArray, ready for a BLOB column.
QVariant scrambleVariant(const QVariant& value, quint32 seed);

// The inverse of scrambleVariant. Bytes that do not hold a serialised value give an invalid QVariant.
QVariant unscrambleVariant(const QVariant& stored, quint32 seed);
