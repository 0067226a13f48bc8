#pragma once

#include <QString>

#include <sys/types.h>

// The operators of a station share its working folder through their group (the installed
// folder is setgid to it). Whatever this process creates from now on is readable and writable
// by that group, whatever umask the login gave it; others' bits stay as the umask says.
void shareCreatedFilesWithGroup();

// The process's umask, read without setting it: another thread may be creating a file.
mode_t creationMask();

// Adds to a file this account owns the group's read and write bits, as far as the umask allows
// (a file made by a library that picks its own mode). Nothing happens to another's file.
void openToTheGroup(const QString &path);
