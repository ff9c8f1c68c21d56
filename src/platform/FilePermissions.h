#pragma once

// Everything the program writes (settings, databases, logs, the token, recordings) belongs to the
// user alone: new folders 0700, new files 0600.
void restrictNewFilesToUser();
