/*
 * Passes the command line to run_report and returns its exit status.
 */
#include "report/report_program.hpp"

int main(int argc, char** argv) { return run_report(argc, argv); }
