// Reading one configuration file and rebuilding the register database.
#pragma once

#include "torva/named_file.h"

namespace torva::config {

using torva::NamedBy;

// Reads the file at path (null or empty: the file ParamServer's command line
// named) and rebuilds the database from it. A path a client wrote must lie
// in the base directory. 0, or -1: the file cannot be read (errno
// ERS_E_CONFIGFILE; nothing has changed), or a read is already running (the
// configuration's Init or Write reached from inside it), or the database was
// rebuilt but the "config" register could not be defined in it again.
int configReadFile(const char* path, NamedBy namedBy = NamedBy::operatorGiven);

}  // namespace torva::config
