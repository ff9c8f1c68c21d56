#include "platform/FilePermissions.h"

#include <sys/stat.h>

void restrictNewFilesToUser() { ::umask(077); }
