// lectra: the quick-scan tool. It finds and starts the reader, lets the
// operator sweep one symbol until a consistent run of sweeps has been
// taken, saves the run as "lectra.scn" in the temporary folder and opens it
// with the verifier application.
//
// Exit codes: 0 done; 1 the reader or the engine could not be started (the
// reason is on standard error); 2 no temporary folder; 3 the file could not
// be opened; 4 the reader failed while scanning or the file could not be
// saved.
#include <cstdio>
#include <optional>
#include <string>

#include "desktop.h"
#include "verifier.h"

int main() {
    lectra::TVerifier verifier;
    if (!verifier.initialise()) {
        std::fprintf(stderr, "%s\n", verifier.message().c_str());
        return 1;
    }
    std::printf("Ready to scan...\n");
    std::fflush(stdout);

    const std::optional<std::string> folder = lectra::temp_folder();
    if (!folder) return 2;
    const std::string path = *folder + "lectra.scn";

    if (!verifier.take_scans(path)) return 4;

    std::printf("Launching Verifier: %s\n", path.c_str());
    std::fflush(stdout);
    if (!lectra::open_file(path)) return 3;
    std::printf("Done!\n");
    return 0;
}
