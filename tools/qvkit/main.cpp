/*
 * Passes the arguments and standard streams to runCommandLine and returns its result.
 */
#include <iostream>

#include "tools/qvkit/commands.hpp"

int main(int argc, char** argv) { return qvkit::runCommandLine(argc, argv, std::cout, std::cerr); }
