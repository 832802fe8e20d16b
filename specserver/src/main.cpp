/*
 * Hands the command line to sasServerMain and exits with its result.
 */
#include "sas_server.h"

int main(int argc, char** argv) { return sasServerMain(argc, argv); }
