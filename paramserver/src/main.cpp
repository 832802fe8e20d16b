/*
 * Hands the process arguments to ersMain and returns its exit code.
 */
#include "server.h"

int main(int argc, char** argv) { return ersMain(argc, argv); }
