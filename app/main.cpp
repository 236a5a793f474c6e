/*
 * Hands the command line to run, whose result becomes the exit status.
 */
#include "app/driver.hpp"

int main(int argc, char** argv) { return run(argc, argv); }
