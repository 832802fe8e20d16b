// Reading one configuration file and rebuilding the register database.
#pragma once

namespace torva::config {

// Reads the file at path (null or empty: the file ParamServer's command line
// named) and rebuilds the database from it. 0, or -1: the file cannot be
// read (errno ERS_E_CONFIGFILE; nothing has changed), or a read is already
// running (the configuration's Init or Write reached from inside it).
int configReadFile(const char* path);

}  // namespace torva::config
