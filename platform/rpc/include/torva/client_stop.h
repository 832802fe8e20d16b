// SIGINT and SIGTERM for a client that holds something of a server (a
// claim, a device): the first asks the program to stop, so that it gives
// back what it holds on its way out; a second one ends it at once, as the
// operator then asks.
#pragma once

namespace torva::rpc {

// Installs the handlers; call it before the first request.
void stopOnSignals();

// True once SIGINT or SIGTERM arrived.
bool stopRequested();

}  // namespace torva::rpc
