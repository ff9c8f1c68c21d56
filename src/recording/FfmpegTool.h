#pragma once

#include <QString>

// Where the ffmpeg command-line tool is found and how long a running one may stay silent.
// Trimming and voice conversion both run it as a child process. GUI thread only.
class FfmpegTool
{
public:
    // The tool shipped beside the program ("../bin/ffmpeg" from the application directory),
    // else the one on PATH; when neither exists, the path beside the program, so the message
    // about the missing tool names where it belongs.
    static QString path();
    // Tests point both users at fake tools; an empty path restores the lookup.
    static void setPathOverride(const QString& path);

    // A tool that printed nothing for this long is taken as hung and killed.
    static int silenceLimitMs();
    // Tests shorten it; 0 or less restores the default.
    static void setSilenceLimitMs(int ms);
};
