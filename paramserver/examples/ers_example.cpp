// Defines a register on a running parameter server, writes a value, reads it
// back and lists every register with its value.
//
//   ers_example <port> <resource> <name> <class spec> <value>
//
// Exit status 0 when the write, the read and the listing succeeded (a
// register defined already is used as it is), else 1 (2 for usage).
#include <cstdio>

#include "ers_client.h"
#include "torva/number_argument.h"

int main(int argc, char** argv) {
  const int port = argc == 6 ? torva::portArgument(argv[1]) : 0;
  if (port == 0) {
    std::fprintf(stderr, "usage: %s <port> <resource> <name> <class spec> <value>\n", argv[0]);
    return 2;
  }
  ers::Client server(port, argv[2]);
  const char* name = argv[3];
  int status = server.define(name, argv[4]);
  std::printf("define %s (%s): status %d\n", name, argv[4], status);
  const int written = server.write(name, argv[5]);
  std::printf("write %s = \"%s\": status %d\n", name, argv[5], written);
  ers::Reply value = server.read(name);
  std::printf("read %s: status %d, \"%s\"\n", name, value.status, value.value.c_str());
  ers::Page all = server.readAll("*");
  std::printf("registers (status %d):\n", all.status);
  for (const auto& e : all.entries) {
    if (e.status == 0)
      std::printf("  %-24s \"%s\"\n", e.name.c_str(), e.value.c_str());
    else
      std::printf("  %-24s not read, status %d\n", e.name.c_str(), e.status);
  }
  bool unanswered = false;
  for (int step : {written, value.status, all.status}) unanswered = unanswered || step == ers::kRpcFailed;
  if (unanswered) std::fprintf(stderr, "%s\n", server.lastError().c_str());
  return written == 0 && value.status == 0 && all.status == 0 ? 0 : 1;
}
