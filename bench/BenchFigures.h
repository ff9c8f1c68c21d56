#pragma once

#include <QtGlobal>

#include <algorithm>
#include <vector>

// The middle of the rounds' figures (the upper one of an even count); 0 for none.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// A whole number from the environment, or the fallback when it is unset or not a number.
inline int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}
