// The run driver: one prosil run from its command line to its exit code.
#ifndef PROSIL_RUN_H
#define PROSIL_RUN_H

namespace prosil {

// Exit codes of a run.
enum ExitCode {
    kExitOk = 0,
    kExitUsage = 1,     // usage shown, or an option error
    kExitFiles = 2,     // a file of the run could not be opened or written, or the engine did not start
    kExitLoadFail = 3,  // a scan file could not be loaded and -k was not given
};

// Parses the options, opens the run's files, starts the engine, writes the
// report of every input and closes everything; the exit code. May be called
// more than once in one process.
int prosil_main(int argc, char **argv);

}  // namespace prosil

#endif  // PROSIL_RUN_H
