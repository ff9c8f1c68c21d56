#pragma once

#include <QtGlobal>

// Invariant checks that stay on in the shipped program (Q_ASSERT is compiled out of release
// builds): a broken invariant ends the program with the condition's text in the log.
#define TOVI_ASSERT(cond) \
    ((cond) ? static_cast<void>(0) : qFatal("ASSERT: \"%s\" in file %s, line %d", #cond, __FILE__, __LINE__))

// The same, naming where the check sits ("redo", "capture_frame/drawer/commands/addcommand").
#define TOVI_ASSERT_X(cond, where, what) \
    ((cond) ? static_cast<void>(0) \
            : qFatal("ASSERT failure in %s: \"%s\", file %s, line %d", where, #cond, what, __LINE__))
