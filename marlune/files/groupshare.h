#pragma once

// The operators of a station share its working folder through their group (the installed
// folder is setgid to it). Whatever this process creates from now on is readable and writable
// by that group, whatever umask the login gave it; others' bits stay as the umask says.
void shareCreatedFilesWithGroup();
