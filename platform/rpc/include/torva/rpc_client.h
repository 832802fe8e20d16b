// The client side shared by the RPC clients of the system's servers.
#pragma once

#include <rpc/rpc.h>

#include <chrono>
#include <string>

namespace torva::rpc {

timeval toTimeval(std::chrono::milliseconds t);

// A UDP client of program/version at host:port, named by address or host
// name; the servers never register with a port mapper, so the port is
// given. Null with error set when the client cannot be made. Its calls go
// through call() below.
CLIENT* udpClient(const std::string& host, int port, rpcprog_t program, rpcvers_t version,
                  std::chrono::milliseconds timeout, std::string& error);

// Sends a request and waits at most total for its reply. The RPC library
// holds every signal back while it waits, so the wait is made of short
// tries: between two, a signal is taken (SIGINT or SIGTERM ends a program
// that does not handle them; see client_stop.h for one that gives back what
// it holds first). Each try sends the request again with the same
// transaction id, which the servers answer from the reply they kept instead
// of running it a second time; a datagram lost on the way is thus made good.
// Once the program was asked to stop, a call waits only a few seconds more
// for its answer: long enough to learn what a request that was on its way
// took, so it can be given back, but no longer than an operator waits.
clnt_stat call(CLIENT* client, rpcproc_t procedure, xdrproc_t encode, void* args, xdrproc_t decode,
               void* result, std::chrono::milliseconds total);

// Why a call failed, with the system's reason where there is one
// ("RPC: Unable to receive; errno = Connection refused"), or what the
// library's bare words mean (an argument too long to encode).
std::string failureText(CLIENT* client, clnt_stat status);

}  // namespace torva::rpc
