#include "groupshare.h"

#include <sys/stat.h>

void shareCreatedFilesWithGroup()
{
    const mode_t mask = ::umask(0);
    ::umask(mask & ~mode_t(S_IRGRP | S_IWGRP));
}
