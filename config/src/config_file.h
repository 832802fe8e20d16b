// Reading one configuration file and rebuilding the register database.
#pragma once

namespace torva::config {

enum class PathSource {
  operatorGiven,  // ParamServer's command line
  client,         // written over the network: must lie in the base directory
};

// Reads the file at path (null or empty: the file ParamServer's command line
// named) and rebuilds the database from it. 0, or -1: the file cannot be
// read or, from a client, lies outside the base directory (errno
// ERS_E_CONFIGFILE; nothing has changed), or a read is already running (the
// configuration's Init or Write reached from inside it), or the database was
// rebuilt but the "config" register could not be defined in it again.
int configReadFile(const char* path, PathSource source = PathSource::operatorGiven);

}  // namespace torva::config
