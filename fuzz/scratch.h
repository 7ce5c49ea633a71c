// Where the file-reading targets write each input: memory when the system has
// it, since a disk write per execution costs more than the parse.
#pragma once

#include <unistd.h>

#include <string>

inline std::string scratch_folder() {
  return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}
