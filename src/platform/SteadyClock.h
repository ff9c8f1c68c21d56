#pragma once

#include <QtGlobal>

// Steady clocks of the operating system, in milliseconds from an arbitrary origin.
// The monotonic one stops while the machine sleeps; the boot-time one keeps counting.
qint64 steadyMonotonicMs();
qint64 steadyBoottimeMs();
