// Opening and looking at host files the user named, never waiting.
// A name in a folder can be a FIFO, a socket or a device, and a plain
// open(2) of a FIFO waits for its other end: for ever, with the window
// thread stuck in it. Every open of a user's path in the layer goes through
// here, so that only regular files are ever read or written.
#pragma once

#include <sys/stat.h>

#include <string>

namespace plat_files {

// What a name is once symbolic links are followed.
enum class Kind { Missing, Regular, Directory, Special };

// The kind of `hostPath` (a look only: what is opened later is checked again
// on its descriptor).
Kind KindOf(const std::string& hostPath);

// Opens an existing regular file with open(2)'s `flags` (O_CREAT is not
// taken). Nothing else is ever opened for real: the name is first looked at
// through an O_PATH descriptor, which does not open a device or a FIFO,
// and the open itself does not wait (O_NONBLOCK) and is checked with
// fstat. Returns the descriptor, back in blocking mode, with *info its
// status; or -1 with errno EISDIR for a directory, ENXIO for a FIFO,
// socket or device, EWOULDBLOCK for a file another program holds a lease
// on, else what open(2) said.
int OpenRegular(const std::string& hostPath, int flags, struct stat* info);

}  // namespace plat_files
