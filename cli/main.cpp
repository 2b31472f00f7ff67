/*
 * Hands the command-line arguments, without the program name, to RunCli with the standard output
 * and error streams.
 */
#include "cli/Command.h"

#include <iostream>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return ludexa::cli::RunCli(args, std::cout, std::cerr);
}
